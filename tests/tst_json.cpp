// The lenient JSON reader, the exact decimal and the string buffer.
#include "service/Decimal.h"
#include "service/Json.h"
#include "service/cStringBuilder.h"

#include <QtTest>

using namespace zelvar;
using namespace Qt::StringLiterals;

// Feeds short and oversized texts to ParseJson, Decimal::fromText and cStringBuilder and compares
// what comes back with fixed expectations. For most parser tests the resulting tree is flattened
// by dump into one line of text, so a row needs just an input and an expected string. The
// table-driven tests take their rows from a function of the same name ending in _data, and the
// remaining tests build their own input. Many rows hold malformed input on purpose: they pin which
// members survive, where reading resumes and what is lost, so a change to the reader's recovery
// shows up as a changed dump. The tests share no state, and their order does not matter.
Q_DECLARE_METATYPE(zelvar::Decimal::Conversion)
Q_DECLARE_METATYPE(zelvar::JsonValue::Kind)

namespace {

// A compact picture of what the reader built: {"k":v,...}, [v,...], "text", decimals in
// plain digits, true/false, null, ~ for the empty value, none for no container. Kinds stay
// apart: the text "1" shows as "1" in quotes, the decimal 1 as 1.
QString quoted(const QString &s)
{
    QString out = u"\""_s;
    for (QChar c : s) {
        if (c == u'"' || c == u'\\')
            out += u'\\' + QString(c);
        else if (c.unicode() < 0x20)
            out += u"\\u%1"_s.arg(c.unicode(), 4, 16, QChar(u'0'));
        else
            out += c;
    }
    return out + u'"';
}

// Declared ahead because the container overloads below call it for their members while its own
// body calls them back.
QString dump(const JsonValue &v);

// Members appear in the order members() yields them, so the expected strings pin that order as
// well as the content.
QString dump(const Dictionary &d)
{
    QStringList parts;
    for (const auto &member : d.members())
        parts << quoted(member.key()) + u':' + dump(member.value());
    return u'{' + parts.join(u',') + u'}';
}

QString dump(const Collection &c)
{
    QStringList parts;
    // Item counts from 1, so the loop runs up to and including Count().
    for (int i = 1; i <= c.Count(); ++i)
        parts << dump(c.Item(i));
    return u'[' + parts.join(u',') + u']';
}

QString dump(const JsonValue &v)
{
    // Each kind gets its own form, because a mix-up such as Empty for Null would otherwise pass
    // unnoticed. The question mark after the switch is reached just for a value outside the listed
    // kinds.
    switch (v.kind()) {
    case JsonValue::Kind::Empty:
        return u"~"_s;
    case JsonValue::Kind::Null:
        return u"null"_s;
    case JsonValue::Kind::Text:
        return quoted(v.text());
    case JsonValue::Kind::Number:
        // Digits come from Decimal's own writer, which drops trailing zeros: 12.50 in the text is
        // 12.5 in the dump.
        return v.decimal().toString();
    case JsonValue::Kind::Boolean:
        return v.boolean() ? u"true"_s : u"false"_s;
    case JsonValue::Kind::Object:
        return dump(*v.object());
    case JsonValue::Kind::Array:
        return dump(*v.array());
    }
    return u"?"_s;
}

// A document holds its root in one of two pointers. When neither is set the reader found no
// container, which differs from an empty one: that gives {} or [].
QString dump(const JsonDocument &doc)
{
    if (doc.dictionary)
        return dump(*doc.dictionary);
    if (doc.collection)
        return dump(*doc.collection);
    return u"none"_s;
}

int maxDepth(const JsonValue &v);

// Counts container levels along the deepest path. An empty container is 1; for [[1]] the number
// gives 0, the inner array 1 and the outer one 2.
int maxDepth(const Dictionary &d)
{
    int deepest = 0;
    for (const auto &member : d.members())
        deepest = std::max(deepest, maxDepth(member.value()));
    return deepest + 1;
}

int maxDepth(const Collection &c)
{
    int deepest = 0;
    for (int i = 1; i <= c.Count(); ++i)
        deepest = std::max(deepest, maxDepth(c.Item(i)));
    return deepest + 1;
}

int maxDepth(const JsonValue &v)
{
    if (v.kind() == JsonValue::Kind::Object)
        return maxDepth(*v.object());
    if (v.kind() == JsonValue::Kind::Array)
        return maxDepth(*v.array());
    // Scalars add no level, so [1] and [] have the same depth.
    return 0;
}

QString repeated(const QString &piece, int times)
{
    QString s;
    // Reserving the final size avoids repeated growth; the nesting test asks for 100000 copies of
    // a five-character piece, 500000 characters.
    s.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

} // namespace

// Qt Test finds the private slots by name and runs a slot's _data partner first, then the slot
// once for each row. A new test must be declared here as a private slot or it is never called. The
// class lives in a source file, which is why the generated moc file is included at the end.
class tst_json : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void strings_data();
    void strings();
    void longString();
    void valueText_data();
    void valueText();
    void itemLookups();
    void largeObject();
    void manySmallObjects();
    void textsOutliveTheirDocument();
    void keptDictionaryTakesMore();
    void nesting_data();
    void nesting();
    void decimal_data();
    void decimal();
    void builder_data();
    void builder();
};

void tst_json::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // No container.
    QTest::newRow("empty text") << QString() << u"none"_s;
    QTest::newRow("blanks only") << u" \r\n\t( )"_s << u"none"_s;
    QTest::newRow("markup") << u"<html><body>{\"a\":1}</body></html>"_s << u"none"_s;
    QTest::newRow("byte-order mark") << u"\uFEFF{\"a\":1}"_s << u"none"_s;
    QTest::newRow("plain message") << u"错误的用户"_s << u"none"_s;
    QTest::newRow("top-level string") << u"\"x\""_s << u"none"_s;
    QTest::newRow("top-level number") << u"1"_s << u"none"_s;

    // Filler between tokens.
    QTest::newRow("parenthesised, commented, single-quoted")
        << u"  \r\n// the reply follows\r\n( {'a':1} )"_s << u"{\"a\":1}"_s;
    QTest::newRow("comments inside") << u"{\"a\" /* c */ : 1, // x\r\n \"b\":2}"_s << u"{\"a\":1,\"b\":2}"_s;
    QTest::newRow("parentheses around a value") << u"{\"a\":(1),\"b\":2}"_s << u"{\"a\":1,\"b\":2}"_s;
    QTest::newRow("block comment ends") << u"/* a b */{\"a\":1}"_s << u"{\"a\":1}"_s;
    QTest::newRow("line comment after a block comment") << u"/* a */ // b\r\n{\"a\":1}"_s << u"{\"a\":1}"_s;
    QTest::newRow("block comment over lines") << u"/* a\r\n b */{\"a\":1}"_s << u"{\"a\":1}"_s;
    QTest::newRow("block comment with a star pair ends") << u"/* a ** b */{\"a\":1}"_s << u"{\"a\":1}"_s;
    QTest::newRow("block comment with one inner star never ends") << u"/* a * b */{\"a\":1}"_s << u"none"_s;
    QTest::newRow("slash inside a line comment ends it") << u"// a/b\r\n{\"a\":1}"_s << u"none"_s;
    QTest::newRow("slash inside a line comment, object after it") << u"// see /{\"a\":1}"_s << u"{\"a\":1}"_s;
    QTest::newRow("lone slash") << u"/ {\"a\":1}"_s << u"{\"a\":1}"_s;
    QTest::newRow("lone star") << u"* {\"a\":1}"_s << u"{\"a\":1}"_s;

    // Containers.
    QTest::newRow("empty object") << u"{}"_s << u"{}"_s;
    QTest::newRow("empty array") << u"[]"_s << u"[]"_s;
    QTest::newRow("after the object is ignored") << u"{\"a\":1} tail {\"b\":2}"_s << u"{\"a\":1}"_s;
    QTest::newRow("after the array is ignored") << u"[1]]]"_s << u"[1]"_s;
    QTest::newRow("nested") << u"{\"a\":[1,{\"b\":[]}],\"c\":{}}"_s << u"{\"a\":[1,{\"b\":[]}],\"c\":{}}"_s;
    QTest::newRow("literals") << u"{\"t\":true,\"f\":false,\"n\":null}"_s
                              << u"{\"t\":true,\"f\":false,\"n\":null}"_s;
    QTest::newRow("reply")
        << u"{\"RESULT\":\"1\",\"ISP\":\"移动\",\"Province\":\"广东\",\"City\":\"深圳\"}"_s
        << u"{\"RESULT\":\"1\",\"ISP\":\"移动\",\"Province\":\"广东\",\"City\":\"深圳\"}"_s;

    // Keys.
    QTest::newRow("bare key") << u"{a:'x'}"_s << u"{\"a\":\"x\"}"_s;
    QTest::newRow("single-quoted key") << u"{'a':'x'}"_s << u"{\"a\":\"x\"}"_s;
    QTest::newRow("double-quoted key") << u"{\"a\":\"x\"}"_s << u"{\"a\":\"x\"}"_s;
    QTest::newRow("case-sensitive keys")
        << u"{\"Province\":\"a\",\"province\":\"b\"}"_s << u"{\"Province\":\"a\",\"province\":\"b\"}"_s;
    QTest::newRow("blank inside a quoted key") << u"{'first name':'x'}"_s << u"{\"firstname\":\"x\"}"_s;
    QTest::newRow("blanks in a bare key") << u"{ first\tname : 1}"_s << u"{\"firstname\":1}"_s;
    QTest::newRow("no escapes in keys") << u"{\"a\\b\":1}"_s << u"{\"a\\\\b\":1}"_s;
    QTest::newRow("key without colon") << u"{\"a\" 1}"_s << u"{\"a\":1}"_s;
    QTest::newRow("apostrophe in a double-quoted key")
        << u"{\"it's\":1,\"b\":2}"_s << u"{\"its:1,b:2}\":~}"_s;

    // Commas and missing ones.
    QTest::newRow("no comma between members") << u"{'a':1 'b':2}"_s << u"{\"a\":1,\"b\":2}"_s;
    QTest::newRow("comma before the first member") << u"{,'a':1}"_s << u"{\"a\":1}"_s;
    QTest::newRow("comma before the closing brace") << u"{'a':1,}"_s << u"{\"a\":1,\"}\":~}"_s;
    QTest::newRow("no comma between elements") << u"[1 2 \"x\"]"_s << u"[1,2,\"x\"]"_s;
    QTest::newRow("comma before the closing bracket") << u"[1,2,]"_s << u"[1,2]"_s;

    // Failing members end their container; the enclosing one goes on.
    QTest::newRow("repeated key") << u"{'k':1,'k':2,'z':3}"_s << u"{\"k\":1}"_s;
    QTest::newRow("True ends its object") << u"{\"a\":1,\"b\":True,\"c\":3}"_s << u"{\"a\":1}"_s;
    QTest::newRow("number out of range ends its object")
        << u"{\"a\":1,\"b\":1e29,\"c\":2}"_s << u"{\"a\":1}"_s;
    QTest::newRow("failed number, later members land outside")
        << u"{\"o\":{\"x\":1,\"y\":-,\"z\":2},\"w\":3}"_s << u"{\"o\":{\"x\":1},\"z\":2}"_s;
    QTest::newRow("repeated key, reading goes on after its value")
        << u"{\"o\":{\"k\":1,\"k\":{\"x\":1},\"y\":2},\"z\":3}"_s << u"{\"o\":{\"k\":1},\"y\":2}"_s;
    QTest::newRow("failed element in an inner array") << u"[[1,x],2]"_s << u"[[1]]"_s;

    // Wrong literals.
    QTest::newRow("wrong true in an object") << u"{\"a\":tru}"_s << u"{\"a\":false,\"tru}\":~}"_s;
    QTest::newRow("wrong null in an object") << u"{\"a\":nul}"_s << u"{\"a\":~,\"nul}\":~}"_s;
    QTest::newRow("wrong true ends an array") << u"[1,tru,2]"_s << u"[1]"_s;
    QTest::newRow("wrong false ends an array") << u"[fals]"_s << u"[]"_s;
    QTest::newRow("wrong null ends an array") << u"[1,nul]"_s << u"[1]"_s;
    QTest::newRow("wrong literal ends the inner array, then the outer") << u"[[1,nope],2]"_s << u"[[1]]"_s;

    // Cut off by the end of the text.
    QTest::newRow("number cut off in an array") << u"[12"_s << u"[~]"_s;
    QTest::newRow("number cut off in an object") << u"{\"a\":12"_s << u"{\"a\":~}"_s;
    QTest::newRow("second number cut off") << u"[1,2"_s << u"[1,~]"_s;
    QTest::newRow("string cut off") << u"{\"a\":\"abc"_s << u"{\"a\":\"abc\"}"_s;
    QTest::newRow("key cut off") << u"{\"ab"_s << u"{\"ab\":~}"_s;
    QTest::newRow("missing closing brackets") << u"[[1]"_s << u"[[1]]"_s;
    QTest::newRow("comma at the very end") << u"{'a':1,"_s << u"{\"a\":1,\"\":~}"_s;

    // Numbers.
    QTest::newRow("number forms") << u"[-0.25,1e3,1e-3,+5,.5,007,-0,12.50,1E+2]"_s
                                  << u"[-0.25,1000,0.001,5,0.5,7,0,12.5,100]"_s;
    QTest::newRow("19-digit number") << u"{\"card\":6222020200112233445}"_s
                                     << u"{\"card\":6222020200112233445}"_s;
}

void tst_json::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(dump(ParseJson(text)), expected);
}

// Covers escapes inside string values. The inputs are raw literals, so each backslash shown is one
// the reader sees.
void tst_json::strings_data()
{
    QTest::addColumn<QString>("text"); // an array whose first element is read
    QTest::addColumn<QString>("expected");

    QTest::newRow("escaped slash") << uR"(["a\/b"])"_s << u"a/b"_s;
    // A backslash before a character with no special meaning is dropped and the character stays.
    QTest::newRow("backslash before x") << uR"(["\x41"])"_s << u"x41"_s;
    QTest::newRow("u escape") << uR"(["caf\u00e9"])"_s << u"café"_s;
    QTest::newRow("u escape, upper-case digits") << uR"(["\u00C9"])"_s << u"É"_s;
    QTest::newRow("apostrophe in double quotes") << uR"(["it's"])"_s << u"it's"_s;
    QTest::newRow("double quote in single quotes") << uR"(['say "hi"'])"_s << u"say \"hi\""_s;
    QTest::newRow("escaped quotes and backslash") << uR"(["\"\\\'"])"_s << u"\"\\'"_s;
    QTest::newRow("escaped apostrophe in single quotes") << uR"(['it\'s'])"_s << u"it's"_s;
    QTest::newRow("control escapes") << uR"(["\b\f\n\r\t"])"_s << u"\b\f\n\r\t"_s;
    QTest::newRow("surrogate pair") << uR"(["\ud83d\ude00"])"_s << u"\U0001F600"_s;
    // The escape takes four characters whatever they are and uses the leading hex digits: 41zz
    // gives 0x41, the letter A, and reading continues at the exclamation mark.
    QTest::newRow("u with fewer hex digits") << uR"(["\u41zz!"])"_s << u"A!"_s;
    // With no leading hex digit the value is 0, so a null character is stored. The digits 12 after
    // zz belong to the four characters taken and do not count.
    QTest::newRow("u with no hex digit") << uR"(["\uzz12!"])"_s << QString(QChar(0)) + u"!"_s;
    // The four characters are 4, 1, the closing quote and the bracket. The string therefore runs
    // to the end of the text and is kept as A.
    QTest::newRow("u takes four characters, the quote too") << uR"(["\u41"])"_s << u"A"_s;
    QTest::newRow("backslash at the end") << uR"(["ab\)"_s << u"ab"_s;
    // Filler is skipped between tokens only; inside a string it is content.
    QTest::newRow("blanks and comments kept") << uR"([" a /* b */ "])"_s << u" a /* b */ "_s;
    QTest::newRow("empty string") << uR"([""])"_s << QString();
}

void tst_json::strings()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const JsonDocument doc = ParseJson(text);
    QVERIFY(doc.collection);
    QCOMPARE(doc.collection->Count(), 1);
    const JsonValue v = doc.collection->Item(1);
    // The kind is checked first so that a value of another kind with the same text cannot pass.
    QCOMPARE(v.kind(), JsonValue::Kind::Text);
    QCOMPARE(v.text(), expected);
}

void tst_json::longString()
{
    // Longer than several growth steps, with escapes spread through it.
    QString body;
    QString expected;
    for (int i = 0; i < 6000; ++i) {
        const QChar c(u'a' + i % 26);
        body += c;
        expected += c;
        // Every seventh letter is followed by two escapes, 858 times in all. The source grows by
        // eight characters each time and the result by two, giving 12864 characters in and 7716
        // out, so source and result positions drift steadily apart.
        if (i % 7 == 0) {
            body += u"\\n\\u4e2d"_s;
            expected += u"\n中"_s;
        }
    }
    const JsonDocument doc = ParseJson(u"{\"v\":\""_s + body + u"\",\"w\":1}"_s);
    QVERIFY(doc.dictionary);
    QCOMPARE(doc.dictionary->Item(u"v"_s).text(), expected);
    // Finding the member behind the string shows that reading resumed exactly at its closing
    // quote.
    QCOMPARE(doc.dictionary->Item(u"w"_s).toText(), u"1"_s);
}

// Pins what toText gives for each kind. Null, objects, arrays and absent keys all give empty text,
// so callers who must tell them apart need kind().
void tst_json::valueText_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<JsonValue::Kind>("kind");
    QTest::addColumn<QString>("text");

    QTest::newRow("string") << u"s"_s << JsonValue::Kind::Text << u"x y"_s;
    QTest::newRow("decimal") << u"n"_s << JsonValue::Kind::Number << u"12.5"_s;
    QTest::newRow("negative zero") << u"neg"_s << JsonValue::Kind::Number << u"0"_s;
    QTest::newRow("19 digits") << u"card"_s << JsonValue::Kind::Number << u"6222020200112233445"_s;
    QTest::newRow("true") << u"t"_s << JsonValue::Kind::Boolean << u"true"_s;
    QTest::newRow("false") << u"f"_s << JsonValue::Kind::Boolean << u"false"_s;
    QTest::newRow("null") << u"z"_s << JsonValue::Kind::Null << QString();
    QTest::newRow("object") << u"o"_s << JsonValue::Kind::Object << QString();
    QTest::newRow("array") << u"a"_s << JsonValue::Kind::Array << QString();
    QTest::newRow("missing") << u"missing"_s << JsonValue::Kind::Empty << QString();
    // Lookups are case-sensitive: the text has s, and S counts as absent.
    QTest::newRow("other case") << u"S"_s << JsonValue::Kind::Empty << QString();
}

void tst_json::valueText()
{
    QFETCH(QString, key);
    QFETCH(JsonValue::Kind, kind);
    QFETCH(QString, text);
    const JsonDocument doc =
        ParseJson(u"{\"s\":\"x y\",\"n\":12.50,\"neg\":-0,\"card\":6222020200112233445,\"t\":true,"
                  "\"f\":false,\"z\":null,\"o\":{\"a\":1},\"a\":[1]}"_s);
    QVERIFY(doc.dictionary);
    const JsonValue v = doc.dictionary->Item(key);
    QCOMPARE(v.kind(), kind);
    QCOMPARE(v.toText(), text);
    QCOMPARE(doc.dictionary->Exists(key), kind != JsonValue::Kind::Empty);
}

void tst_json::itemLookups()
{
    const JsonDocument doc = ParseJson(u"[\"x\",2]"_s);
    QVERIFY(doc.collection);
    QVERIFY(!doc.isObject());
    const Collection &c = *doc.collection;
    QCOMPARE(c.Count(), 2);
    QCOMPARE(c.Item(1).toText(), u"x"_s);
    QCOMPARE(c.Item(2).toText(), u"2"_s);
    // An index outside 1 to Count() gives an empty value instead of failing, whether it is zero,
    // one too high or negative.
    QVERIFY(c.Item(0).isEmpty());
    QVERIFY(c.Item(3).isEmpty());
    QVERIFY(c.Item(-1).isEmpty());

    Dictionary d;
    QVERIFY(d.Add(u"k"_s, JsonValue::fromText(u"1"_s)));
    // A refused Add returns false and leaves the first value in place; the lookup below still
    // finds 1. A key that differs by case is a new member.
    QVERIFY(!d.Add(u"k"_s, JsonValue::fromText(u"2"_s)));
    QVERIFY(d.Add(u"K"_s, JsonValue::fromText(u"3"_s)));
    QCOMPARE(d.Count(), 2);
    QCOMPARE(d.Item(u"k"_s).text(), u"1"_s);
    QCOMPARE(d.Item(u"K"_s).text(), u"3"_s);
}

void tst_json::largeObject()
{
    // Beyond a handful of members lookups go through an index; it must agree with the
    // member list: exact keys, a repeat still ends the object.
    QString text = u"{"_s;
    // arg replaces both markers with the same number, so each member looks like "k7":7.
    for (int i = 1; i <= 40; ++i)
        text += u"\"k%1\":%1,"_s.arg(i);
    // The repeat of k30 ends the object, which is why z is missing below and the count stays at
    // 40.
    text += u"\"k30\":0,\"z\":1}"_s;
    const JsonDocument doc = ParseJson(text);
    QVERIFY(doc.dictionary);
    const Dictionary &d = *doc.dictionary;
    QCOMPARE(d.Count(), 40);
    for (int i = 1; i <= 40; ++i)
        QCOMPARE(d.Item(u"k%1"_s.arg(i)).toText(), QString::number(i));
    QVERIFY(!d.Exists(u"z"_s));
    QVERIFY(!d.Exists(u"K7"_s));
    QVERIFY(d.Item(u"k41"_s).isEmpty());
}

void tst_json::manySmallObjects()
{
    // A long text whose objects repeat the same keys and short values, each object with
    // members of its own; one key differs from the others by case only.
    QString text = u"["_s;
    const int count = 400;
    for (int i = 0; i < count; ++i)
        text += u"{\"RESULT\":\"1\",\"ISP\":\"移动\",\"isp\":\"%1\",\"n\":%1,\"note\":\"第%1条\"},"_s.arg(i);
    text += u"]"_s;
    QVERIFY(text.size() > 10000);
    const JsonDocument doc = ParseJson(text);
    QVERIFY(doc.collection);
    QCOMPARE(doc.collection->Count(), count); // the "]" after the last comma ends it
    for (int i = 1; i <= count; ++i) {
        const JsonValue v = doc.collection->Item(i);
        QCOMPARE(v.kind(), JsonValue::Kind::Object);
        QCOMPARE(
            dump(*v.object()),
            u"{\"RESULT\":\"1\",\"ISP\":\"移动\",\"isp\":\"%1\",\"n\":%1,\"note\":\"第%1条\"}"_s.arg(i - 1));
    }
}

void tst_json::textsOutliveTheirDocument()
{
    // Keys and texts are ordinary strings to their holders: they stay when the document and
    // its reply text are gone, and changing one changes no other.
    QString key;
    QString first;
    QString second;
    // Shares ownership of the nested object, so it must stay usable once the document around it is
    // destroyed.
    std::shared_ptr<Dictionary> inner;
    {
        QString text = u"{\"alpha\":\"一二三\",\"beta\":\"456\",\"in\":{\"c\":\"789\"}}"_s;
        JsonDocument doc = ParseJson(text);
        QVERIFY(doc.dictionary);
        key = doc.dictionary->members().front().key();
        first = doc.dictionary->Item(u"alpha"_s).text();
        second = doc.dictionary->Item(u"beta"_s).text();
        inner = doc.dictionary->Item(u"in"_s).object();
        // Overwrites the reply before it goes away. A key or text that merely pointed into it
        // would now read as a row of x.
        text.fill(u'x');
    }
    QCOMPARE(key, u"alpha"_s);
    first += u"四五六七八九十"_s;
    QCOMPARE(first, u"一二三四五六七八九十"_s);
    QCOMPARE(second, u"456"_s);
    QCOMPARE(key, u"alpha"_s);
    second.clear();
    QVERIFY(inner);
    QCOMPARE(inner->Item(u"c"_s).text(), u"789"_s);
    key[0] = u'A';
    // Changing the first letter of the held key must not reach a key still stored in a dictionary.
    QCOMPARE(inner->members().front().key(), u"c"_s);
    QCOMPARE(key, u"Alpha"_s);
}

void tst_json::keptDictionaryTakesMore()
{
    // A dictionary kept from a document that is gone, large enough for its index, and a copy
    // of it: both take new members, refuse repeats, and read their keys as before.
    std::shared_ptr<Dictionary> inner;
    {
        QStringList members;
        for (int i = 1; i <= 20; ++i)
            members << u"'k%1':'v%1'"_s.arg(i);
        QString text = u"{\"out\":1,\"in\":{"_s + members.join(u',') + u"}}"_s;
        const JsonDocument doc = ParseJson(text);
        QVERIFY(doc.dictionary);
        inner = doc.dictionary->Item(u"in"_s).object();
        text.fill(u'x');
    }
    QVERIFY(inner);
    // Copied before either one is changed. The loop then adds the same key to both; if they shared
    // members or index, the second round would refuse "new" as a repeat.
    Dictionary copy = *inner;
    for (Dictionary *d : {inner.get(), &copy}) {
        QVERIFY(!d->Add(u"k7"_s, JsonValue::fromText(u"again"_s)));
        QVERIFY(d->Add(u"new"_s, JsonValue::fromText(u"n"_s)));
        QVERIFY(!d->Add(u"new"_s, JsonValue::fromText(u"m"_s)));
        // Twenty parsed members plus "new"; the two refused calls must not count.
        QCOMPARE(d->Count(), 21);
        QCOMPARE(d->Item(u"k7"_s).text(), u"v7"_s);
        QCOMPARE(d->Item(u"new"_s).text(), u"n"_s);
        QCOMPARE(d->members().front().key(), u"k1"_s);
        QCOMPARE(d->members().back().key(), u"new"_s);
    }
    // Lets go of the original first, so the lookup that follows can rely on nothing but the copy's
    // own members and index.
    inner.reset();
    QCOMPARE(copy.Item(u"k20"_s).text(), u"v20"_s);
}

void tst_json::nesting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isObject");
    QTest::addColumn<int>("depth");

    QTest::newRow("100000 [") << QString(100000, u'[') << false << 512;
    QTest::newRow("100000 {\"a\":") << repeated(u"{\"a\":"_s, 100000) << true << 512;
    QTest::newRow("100000 [ then ]") << QString(100000, u'[') + QString(100000, u']') << false << 512;
    QTest::newRow("512 levels closed") << QString(512, u'[') + u"1"_s + QString(512, u']') << false << 512;
    QTest::newRow("511 levels closed") << QString(511, u'[') + u"1"_s + QString(511, u']') << false << 511;
    QTest::newRow("513 levels closed") << QString(513, u'[') + u"1"_s + QString(513, u']') << false << 512;
}

void tst_json::nesting()
{
    QFETCH(QString, text);
    QFETCH(bool, isObject);
    QFETCH(int, depth);
    const JsonDocument doc = ParseJson(text);
    // Has to come before the depth is measured: a failed comparison leaves the test, so the
    // pointer chosen below is never the null one.
    QCOMPARE(doc.isObject(), isObject);
    QVERIFY(!doc.isNone());
    const int got = isObject ? maxDepth(*doc.dictionary) : maxDepth(*doc.collection);
    QCOMPARE(got, depth);
}

void tst_json::decimal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Decimal::Conversion>("outcome");
    QTest::addColumn<QString>("written"); // toString when converted

    const auto ok = Decimal::Conversion::Ok;
    const auto mismatch = Decimal::Conversion::TypeMismatch;
    const auto overflow = Decimal::Conversion::Overflow;

    QTest::newRow("-0.25") << u"-0.25"_s << ok << u"-0.25"_s;
    QTest::newRow("1e3") << u"1e3"_s << ok << u"1000"_s;
    QTest::newRow("1e-3") << u"1e-3"_s << ok << u"0.001"_s;
    QTest::newRow("1E+2") << u"1E+2"_s << ok << u"100"_s;
    QTest::newRow("+5") << u"+5"_s << ok << u"5"_s;
    QTest::newRow(".5") << u".5"_s << ok << u"0.5"_s;
    QTest::newRow("-.5") << u"-.5"_s << ok << u"-0.5"_s;
    QTest::newRow("5.") << u"5."_s << ok << u"5"_s;
    QTest::newRow("007") << u"007"_s << ok << u"7"_s;
    QTest::newRow("12.50") << u"12.50"_s << ok << u"12.5"_s;
    QTest::newRow("1.0") << u"1.0"_s << ok << u"1"_s;
    QTest::newRow("100") << u"100"_s << ok << u"100"_s;
    QTest::newRow("0") << u"0"_s << ok << u"0"_s;
    QTest::newRow("-0") << u"-0"_s << ok << u"0"_s;
    QTest::newRow("-0.000") << u"-0.000"_s << ok << u"0"_s;
    QTest::newRow("1.25e1") << u"1.25e1"_s << ok << u"12.5"_s;
    QTest::newRow("many leading zeros") << u"000000000000000000000000000000000001"_s << ok << u"1"_s;
    QTest::newRow("19 digits") << u"6222020200112233445"_s << ok << u"6222020200112233445"_s;
    QTest::newRow("28 digits") << u"1234567890123456789012345678"_s << ok
                               << u"1234567890123456789012345678"_s;
    QTest::newRow("largest") << u"79228162514264337593543950335"_s << ok
                             << u"79228162514264337593543950335"_s;
    QTest::newRow("most negative") << u"-79228162514264337593543950335"_s << ok
                                   << u"-79228162514264337593543950335"_s;
    QTest::newRow("largest by exponent")
        << u"7.9228162514264337593543950335e28"_s << ok << u"79228162514264337593543950335"_s;
    QTest::newRow("1e28") << u"1e28"_s << ok << u"10000000000000000000000000000"_s;
    QTest::newRow("1e-28") << u"1e-28"_s << ok << u"0.0000000000000000000000000001"_s;

    // Rounding half to even at the last place the decimal holds.
    QTest::newRow("below the last place") << u"1e-29"_s << ok << u"0"_s;
    QTest::newRow("half below, to even zero") << u"5e-29"_s << ok << u"0"_s;
    QTest::newRow("more than half below") << u"5.1e-29"_s << ok << u"0.0000000000000000000000000001"_s;
    QTest::newRow("half, odd goes up") << u"1.5e-28"_s << ok << u"0.0000000000000000000000000002"_s;
    QTest::newRow("half, even stays") << u"2.5e-28"_s << ok << u"0.0000000000000000000000000002"_s;
    QTest::newRow("29 fraction digits, even stays")
        << u"0.12345678901234567890123456785"_s << ok << u"0.1234567890123456789012345678"_s;
    QTest::newRow("29 fraction digits, odd goes up")
        << u"0.12345678901234567890123456775"_s << ok << u"0.1234567890123456789012345678"_s;
    QTest::newRow("half with a later digit goes up")
        << u"0.123456789012345678901234567850000001"_s << ok << u"0.1234567890123456789012345679"_s;
    QTest::newRow("more digits than the coefficient holds")
        << u"1234567890.12345678901234567890"_s << ok << u"1234567890.1234567890123456789"_s;
    QTest::newRow("fraction cut where the 96 bits end")
        << u"7.9228162514264337593543950336"_s << ok << u"7.922816251426433759354395034"_s;
    QTest::newRow("largest plus a fraction below half")
        << u"79228162514264337593543950335.4"_s << ok << u"79228162514264337593543950335"_s;
    QTest::newRow("half to even below the largest")
        << u"79228162514264337593543950334.5"_s << ok << u"79228162514264337593543950334"_s;
    QTest::newRow("zero with a huge exponent") << u"0e999999999999"_s << ok << u"0"_s;
    QTest::newRow("huge negative exponent") << u"1e-999999999999"_s << ok << u"0"_s;
    QTest::newRow("tiny negative rounds to zero") << u"-1e-40"_s << ok << u"0"_s;
    QTest::newRow("negative below the last place") << u"-1e-29"_s << ok << u"0"_s;

    QTest::newRow("one past the largest") << u"79228162514264337593543950336"_s << overflow << QString();
    QTest::newRow("largest plus a half") << u"79228162514264337593543950335.5"_s << overflow << QString();
    QTest::newRow("1e29") << u"1e29"_s << overflow << QString();
    QTest::newRow("30 digits") << u"100000000000000000000000000000"_s << overflow << QString();
    QTest::newRow("huge exponent") << u"1e999999999999"_s << overflow << QString();
    QTest::newRow("negative out of range") << u"-1e29"_s << overflow << QString();

    for (const char *bad : {"",   "-",   "+",   "1-2",   "e",     "E5", "1e", "1e+", "1+",   "1.2.3", ".",
                            "-.", "--1", "+-1", "1e5.5", "1e2e3", "1 ", " 1", "abc", "0x10", "1,5"})
        QTest::addRow("mismatch '%s'", bad) << QString::fromLatin1(bad) << mismatch << QString();
}

void tst_json::decimal()
{
    QFETCH(QString, text);
    QFETCH(Decimal::Conversion, outcome);
    QFETCH(QString, written);

    Decimal d;
    // Gives the target a known value first, so the failing rows can show it was not touched.
    QVERIFY(Decimal::fromText(u"42"_s, d) == Decimal::Conversion::Ok);
    QCOMPARE(Decimal::fromText(text, d), outcome);
    if (outcome == Decimal::Conversion::Ok) {
        QCOMPARE(d.toString(), written);
        // Zero never counts as negative, even when the text was -0 or a tiny negative number.
        QCOMPARE(d.isNegative(), written.startsWith(u'-'));
        QVERIFY(d.scale() >= 0 && d.scale() <= Decimal::kMaxScale);
        // What it writes reads back as the same value.
        Decimal again;
        QCOMPARE(Decimal::fromText(written, again), Decimal::Conversion::Ok);
        QCOMPARE(again.toString(), written);
    } else {
        QCOMPARE(d.toString(), u"42"_s); // a failed conversion leaves the target alone
    }
}

void tst_json::builder_data()
{
    QTest::addColumn<QList<int>>("appends"); // lengths of the texts appended in turn
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<qsizetype>("capacity");

    QTest::newRow("nothing appended") << QList<int>{} << qsizetype(0) << qsizetype(0);
    QTest::newRow("empty append reserves nothing") << QList<int>{0} << qsizetype(0) << qsizetype(0);
    QTest::newRow("short") << QList<int>{3} << qsizetype(3) << qsizetype(8192);
    QTest::newRow("past the inline part") << QList<int>{100, 200} << qsizetype(300) << qsizetype(8192);
    QTest::newRow("exactly one chunk") << QList<int>{8192} << qsizetype(8192) << qsizetype(8192);
    QTest::newRow("one past a chunk") << QList<int>{8192, 1} << qsizetype(8193) << qsizetype(16384);
    QTest::newRow("crossing in pieces") << QList<int>{3, 8190} << qsizetype(8193) << qsizetype(16384);
    QTest::newRow("several chunks at once") << QList<int>{20000} << qsizetype(20000) << qsizetype(24576);
    QTest::newRow("grow from inline by several chunks")
        << QList<int>{10, 20000, 5} << qsizetype(20015) << qsizetype(24576);
}

void tst_json::builder()
{
    QFETCH(QList<int>, appends);
    QFETCH(qsizetype, length);
    QFETCH(qsizetype, capacity);

    cStringBuilder b;
    QCOMPARE(b.Capacity(), qsizetype(0));
    QString expected;
    // Runs on across the pieces instead of restarting, so a piece placed at the wrong offset or
    // written twice changes the result.
    int serial = 0;
    for (int n : appends) {
        QString piece;
        for (int i = 0; i < n; ++i)
            piece += QChar(char16_t(0x4e00 + (serial++ % 500)));
        b.Append(piece);
        expected += piece;
        // Checked after each append, since a wrong step in between could be hidden by a later,
        // larger one.
        QCOMPARE(b.Capacity() % cStringBuilder::kChunkSize, qsizetype(0));
        QVERIFY(b.Capacity() >= b.Length());
    }
    QCOMPARE(b.Length(), length);
    QCOMPARE(b.Capacity(), capacity);
    QCOMPARE(b.toString(), expected);
    QCOMPARE(b.toString(), expected); // reading does not consume
}

// Supplies main with a core application and no GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(tst_json)
#include "tst_json.moc"
