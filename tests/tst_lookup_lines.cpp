// Tests of the lookup kinds: the success test, result lines, stop rules and the request sent.
#include "lookup/LookupKind.h"
#include "lookup/ReplyText.h"
#include "service/Json.h"
#include "support/TestService.h"

#include <QtTest>

using namespace zelvar;
using namespace Qt::StringLiterals;

// Lets the enum be stored in a QVariant, which the columns and QFETCH rely on. It must stand
// outside any namespace and before the first use.
Q_DECLARE_METATYPE(zelvar::LookupKind)

namespace {

// Replies are written as the service sends them and read through the real reader.
std::shared_ptr<Dictionary> parsed(const QString &json)
{
    // The shared pointer keeps the object alive after the parse result is gone. Callers check it
    // for null before they read from it.
    return ParseJson(json).dictionary;
}

} // namespace

class TestLookupLines : public QObject {
    Q_OBJECT

private slots:
    void kindTable_data();
    void kindTable();
    void kindLookupByName();
    void shapeGuesses_data();
    void shapeGuesses();
    void newKindShape_data();
    void newKindShape();
    void overlappingShapes_data();
    void overlappingShapes();

    void successTest_data();
    void successTest();

    void successLine_data();
    void successLine();

    void failureLine_data();
    void failureLine();

    void stopRule_data();
    void stopRule();

    void oneLine_data();
    void oneLine();
    void shownPart_data();
    void shownPart();

    void requestSent_data();
    void requestSent();
    void replyThatIsNoObject_data();
    void replyThatIsNoObject();
};

void TestLookupLines::kindTable_data()
{
    QTest::addColumn<LookupKind>("kind");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("bodyKey");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QByteArray>("recordName"); // what stop records written so far hold

    QTest::newRow("card") << LookupKind::card << "Option1" << u"银行卡归属地"_s << "/pcbatch/query_bank.php"
                          << "card="
                          << "card" << QByteArray("card");
    QTest::newRow("mob") << LookupKind::mob << "Option2" << u"手机归属地"_s << "/pcbatch/query_mob.php"
                         << "mob="
                         << "mob" << QByteArray("mob");
    // The ID-region option is the fourth button although it is the third kind.
    QTest::newRow("uid") << LookupKind::uid << "Option4" << u"身份证行政区划"_s << "/pcbatch/query_uid.php"
                         << "id="
                         << "sfz" << QByteArray("uid");
    QTest::newRow("ip") << LookupKind::ip << "Option3" << u"IP归属地"_s << "/pcbatch/query_ip.php"
                        << "ip="
                        << "ip" << QByteArray("ip");
}

void TestLookupLines::kindTable()
{
    QFETCH(LookupKind, kind);
    QFETCH(QString, option);
    QFETCH(QString, caption);
    QFETCH(QString, endpoint);
    QFETCH(QString, bodyKey);
    QFETCH(QString, word);

    // The entry must name the very kind it was asked for, which catches a table whose order no
    // longer matches the enum.
    const LookupKindInfo &info = kindInfo(kind);
    QCOMPARE(info.kind, kind);
    QCOMPARE(QString::fromLatin1(info.optionName), option);
    QCOMPARE(QString::fromUtf16(info.optionText), caption);
    QCOMPARE(QString::fromLatin1(info.endpointPath), endpoint);
    QCOMPARE(QString::fromLatin1(info.bodyKey), bodyKey);
    QCOMPARE(QString::fromLatin1(info.classifierWord), word);

    // The way back from each name must lead to the same kind. These lookups return null for an
    // unknown name, so the pointer is checked before it is used.
    const LookupKindInfo *byWord = kindByWord(word);
    QVERIFY(byWord);
    QCOMPARE(byWord->kind, kind);
    const LookupKindInfo *byOption = kindByOptionName(option);
    QVERIFY(byOption);
    QCOMPARE(byOption->kind, kind);
    QFETCH(QByteArray, recordName);
    // Stop records hold this name, not the classifier word: for the ID-region kind that is "uid"
    // where the word is "sfz". A changed name would leave existing records without a kind.
    const LookupKindInfo *byRecord = kindByRecordName(recordName);
    QVERIFY(byRecord);
    QCOMPARE(byRecord->kind, kind);
}

void TestLookupLines::kindLookupByName()
{
    // The ID-region kind is chosen by "sfz", not by its own name; words match exactly.
    QVERIFY(!kindByWord(QStringLiteral("uid")));
    QVERIFY(!kindByWord(QStringLiteral("Card")));
    QVERIFY(!kindByWord(QString()));
    // There are four option buttons, so a fifth must give null and not the nearest entry.
    QVERIFY(!kindByOptionName(QStringLiteral("Option5")));
    QVERIFY(!kindByOptionName(QStringLiteral("option1")));
    QVERIFY(!kindByRecordName("sfz"));
    QVERIFY(!kindByRecordName(""));
}

void TestLookupLines::shapeGuesses_data()
{
    // The kind each guess takes for one item: the single query lets a length win over the dot,
    // the import lets the dot win. Empty: no kind.
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("singleQuery");
    QTest::addColumn<QString>("import");

    QTest::newRow("6 digits") << "110101"
                              << "sfz"
                              << "sfz";
    QTest::newRow("11 digits") << "13800138000"
                               << "mob"
                               << "mob";
    QTest::newRow("16 digits") << "6222021234567890"
                               << "card"
                               << "card";
    QTest::newRow("19 digits") << "6222021234567890123"
                               << "card"
                               << "card";
    QTest::newRow("12 digits") << "123456789012"
                               << ""
                               << "";
    QTest::newRow("dotted, no length rule") << "10.0.0.1"
                                            << "ip"
                                            << "ip";
    QTest::newRow("dotted 6") << "1.2.34"
                              << "sfz"
                              << "ip";
    QTest::newRow("dotted 11") << "192.168.1.1"
                               << "mob"
                               << "ip";
    QTest::newRow("dotted 19") << "1.3.5.7.9.1.3.5.7.9"
                               << "card"
                               << "ip";
    QTest::newRow("5 characters in 6 UTF-16 units") << u"1234😀"_s << ""
                                                    << "";
    QTest::newRow("6 characters in 7 UTF-16 units") << u"12345😀"_s << "sfz"
                                                    << "sfz";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void TestLookupLines::shapeGuesses()
{
    QFETCH(QString, item);
    QFETCH(QString, singleQuery);
    QFETCH(QString, import);
    // Turns a missing kind into an empty string, which compares equal to the empty cells of the
    // table.
    auto word = [](const LookupKindInfo *info) {
        return info ? QString::fromLatin1(info->classifierWord) : QString();
    };
    QCOMPARE(word(kindBySingleQueryShape(item)), singleQuery);
    QCOMPARE(word(kindByImportShape(item)), import);
}

namespace {

// Tables of shapes only, borrowing the rest of a row: today's four shapes, and a new kind
// whose length rule (7 to 10 characters) meets dotted text such as an IPv4 address, added the
// way a new row is, without lengthBeatsDot.
LookupKindInfo withShape(const char *word, KindShape shape)
{
    LookupKindInfo row = allKinds().front();
    row.classifierWord = word;
    row.shape = shape;
    return row;
}

std::vector<LookupKindInfo> todaysShapes()
{
    return {withShape("card", {16, 19, false, true}), withShape("mob", {11, 11, false, true}),
            withShape("sfz", {6, 6, false, true}), withShape("ip", {0, 0, true, false})};
}

std::vector<LookupKindInfo> tableWithNewKind()
{
    std::vector<LookupKindInfo> rows = todaysShapes();
    rows.push_back(withShape("new", {7, 10, false, false}));
    return rows;
}

} // namespace

void TestLookupLines::newKindShape_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("kind");
    QTest::newRow("its length") << "12345678"
                                << "new";
    QTest::newRow("dotted at its length") << "1.2.3.4"
                                          << "ip";
    QTest::newRow("dotted at its longest") << "10.0.0.1.2"
                                           << "ip";
    QTest::newRow("dotted at a mobile number's length") << "192.168.1.1"
                                                        << "mob";
    QTest::newRow("a card number") << "6222021234567890"
                                   << "card";
}

void TestLookupLines::newKindShape()
{
    // The single query's length rule must not hand dotted text to a kind that did not have it.
    QFETCH(QString, item);
    QFETCH(QString, kind);
    const std::vector<LookupKindInfo> rows = tableWithNewKind();
    QVERIFY(!anyShapesOverlap(rows));
    const LookupKindInfo *guessed = kindBySingleQueryShape(item, rows);
    QVERIFY(guessed);
    QCOMPARE(QString::fromLatin1(guessed->classifierWord), kind);
}

void TestLookupLines::overlappingShapes_data()
{
    QTest::addColumn<qsizetype>("min");
    QTest::addColumn<qsizetype>("max");
    QTest::addColumn<bool>("dotted");
    QTest::addColumn<bool>("overlaps"); // with one of today's shapes
    QTest::newRow("inside the card lengths") << qsizetype(17) << qsizetype(17) << false << true;
    QTest::newRow("reaching a card length") << qsizetype(12) << qsizetype(16) << false << true;
    QTest::newRow("the ID-region length") << qsizetype(6) << qsizetype(6) << false << true;
    QTest::newRow("between mobile and card") << qsizetype(12) << qsizetype(15) << false << false;
    QTest::newRow("a second dotted kind") << qsizetype(0) << qsizetype(0) << true << true;
    QTest::newRow("no rule at all") << qsizetype(0) << qsizetype(0) << false << false;
}

void TestLookupLines::overlappingShapes()
{
    // The check the table is compiled with: two rows that could take one item are refused.
    QFETCH(qsizetype, min);
    QFETCH(qsizetype, max);
    QFETCH(bool, dotted);
    QFETCH(bool, overlaps);
    std::vector<LookupKindInfo> rows = todaysShapes();
    QVERIFY(!anyShapesOverlap(rows));
    rows.push_back(withShape("new", {min, max, dotted, false}));
    QCOMPARE(anyShapesOverlap(rows), overlaps);
}

void TestLookupLines::successTest_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("success");

    // Success is the text "1" or the number 1, and nothing that merely resembles them.
    QTest::newRow("string 1") << R"({"RESULT":"1"})" << true;
    QTest::newRow("number 1") << R"({"RESULT":1,"MESSAGE":""})" << true;
    QTest::newRow("string 0") << R"({"RESULT":"0","MESSAGE":"x"})" << false;
    QTest::newRow("number 0") << R"({"RESULT":0})" << false;
    // The text is compared as it stands. Converting it to a number first would let "01" and the
    // two padded forms below pass.
    QTest::newRow("string 01") << R"({"RESULT":"01"})" << false;
    QTest::newRow("leading blank") << R"({"RESULT":" 1"})" << false;
    QTest::newRow("trailing blank") << R"({"RESULT":"1 "})" << false;
    // A JSON true is not the number 1, even though many conversions would make it so.
    QTest::newRow("true") << R"({"RESULT":true})" << false;
    QTest::newRow("null") << R"({"RESULT":null})" << false;
    // The 1 sits under another key here, so the test must look at RESULT itself and treat its
    // absence as failure.
    QTest::newRow("missing") << R"({"MESSAGE":"1"})" << false;
    QTest::newRow("key in lower case") << R"({"result":"1"})" << false;
    QTest::newRow("empty object") << R"({})" << false;
}

void TestLookupLines::successTest()
{
    QFETCH(QString, json);
    QFETCH(bool, success);
    const auto reply = parsed(json);
    // The row's text must parse as an object, or the dereference below would have nothing to read.
    QVERIFY(reply);
    QCOMPARE(isSuccess(*reply), success);
}

void TestLookupLines::successLine_data()
{
    QTest::addColumn<LookupKind>("kind");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("line");

    QTest::newRow("card, every field")
        << LookupKind::card << "6222020200112233445"
        << uR"({"RESULT":"1","bankname":"中国工商银行","cardtype":"借记卡","province":"北京","city":"北京市","LUHN":"通过","khh":"中国工商银行北京分行","lhh":"102100099996"})"_s
        << u"6222020200112233445-中国工商银行-借记卡-北京-北京市-Luhn校验:通过-转账开户行:中国工商银行北京分行-转账联行号(现代支付行号):102100099996"_s;
    QTest::newRow("card, no fields: labels stay")
        << LookupKind::card << "6222020200112233445"
        << R"({"RESULT":1})" << u"6222020200112233445-----Luhn校验:-转账开户行:-转账联行号(现代支付行号):"_s;
    QTest::newRow("card, capitalised province and city are other keys")
        << LookupKind::card << "6222"
        << uR"({"RESULT":"1","bankname":"B","cardtype":"T","Province":"P","City":"C","LUHN":"L","khh":"K","lhh":"H"})"_s
        << u"6222-B-T---Luhn校验:L-转账开户行:K-转账联行号(现代支付行号):H"_s;
    QTest::newRow("card, clearing number as a JSON number keeps its digits")
        << LookupKind::card << "6222"
        << uR"({"RESULT":"1","bankname":"B","cardtype":"T","province":"P","city":"C","LUHN":"L","khh":"K","lhh":102100099996})"_s
        << u"6222-B-T-P-C-Luhn校验:L-转账开户行:K-转账联行号(现代支付行号):102100099996"_s;

    QTest::newRow("mob") << LookupKind::mob << "13800138000"
                         << uR"({"RESULT":"1","ISP":"中国移动","Province":"北京","City":"北京"})"_s
                         << u"13800138000-中国移动-北京-北京"_s;
    QTest::newRow("mob, carrier spelt Isp leaves its place empty")
        << LookupKind::mob << "13800138000"
        << uR"({"RESULT":"1","Isp":"中国移动","Province":"北京","City":"北京"})"_s
        << u"13800138000--北京-北京"_s;
    QTest::newRow("mob, lower-case province and city")
        << LookupKind::mob << "13800138000"
        << uR"({"RESULT":"1","ISP":"中国移动","province":"北京","city":"北京"})"_s
        << u"13800138000-中国移动--"_s;

    QTest::newRow("uid") << LookupKind::uid << "110105" << uR"({"RESULT":"1","areazone":"北京市朝阳区"})"_s
                         << u"110105-北京市朝阳区"_s;
    QTest::newRow("uid, missing areazone") << LookupKind::uid << "110105"
                                           << R"({"RESULT":"1"})"
                                           << "110105-";

    QTest::newRow("ip") << LookupKind::ip << "10.0.0.1"
                        << uR"({"RESULT":1,"Isp":"局域网","Province":"","City":"","Area":"内网"})"_s
                        << u"10.0.0.1-局域网---内网"_s;
    QTest::newRow("ip, no Area: nothing after the last dash")
        << LookupKind::ip << "1.2.3.4" << uR"({"RESULT":"1","Isp":"电信","Province":"广东","City":"广州"})"_s
        << u"1.2.3.4-电信-广东-广州-"_s;
    QTest::newRow("ip, carrier spelt ISP is another key")
        << LookupKind::ip << "1.2.3.4"
        << uR"({"RESULT":"1","ISP":"电信","Province":"广东","City":"广州","Area":"天河"})"_s
        << u"1.2.3.4--广东-广州-天河"_s;
    // Whatever a value holds, the line stays one line: each CR, LF, NUL, U+2028 and U+2029
    // is one blank, and the rest is as the service sent it.
    QTest::newRow("mob, CR LF and a forged line in a value")
        << LookupKind::mob << "13800138000"
        << uR"({"RESULT":"1","ISP":"中国移动","Province":"广东\r\n13999999999-伪造-伪造","City":"广州"})"_s
        << u"13800138000-中国移动-广东  13999999999-伪造-伪造-广州"_s;
    QTest::newRow("card, LF and CR in labelled values")
        << LookupKind::card << "6222"
        << uR"({"RESULT":"1","bankname":"B\nX","cardtype":"T","province":"P","city":"C","LUHN":"L\r","khh":"K","lhh":"H"})"_s
        << u"6222-B X-T-P-C-Luhn校验:L -转账开户行:K-转账联行号(现代支付行号):H"_s;
    QTest::newRow("uid, NUL") << LookupKind::uid << "110105"
                              << uR"({"RESULT":"1","areazone":"北京\u0000市"})"_s << u"110105-北京 市"_s;
    QTest::newRow("ip, line and paragraph separators")
        << LookupKind::ip << "1.2.3.4"
        << uR"({"RESULT":"1","Isp":"电\u2028信","Province":"广\u2029东","City":"广州","Area":"天河"})"_s
        << u"1.2.3.4-电 信-广 东-广州-天河"_s;
    QTest::newRow("ip, raw control characters and a tab")
        << LookupKind::ip << "1.2.3.4"
        << u"{\"RESULT\":\"1\",\"Isp\":\"a\r\nb\",\"Province\":\"\tP\",\"City\":\"\u2028\",\"Area\":\"A\"}"_s
        << u"1.2.3.4-a  b-\tP- -A"_s;
    QTest::newRow("item kept as given, blanks included")
        << LookupKind::uid << " 110105 " << uR"({"RESULT":"1","areazone":"X"})"_s << " 110105 -X";
}

void TestLookupLines::successLine()
{
    QFETCH(LookupKind, kind);
    QFETCH(QString, item);
    QFETCH(QString, json);
    QFETCH(QString, line);
    const auto reply = parsed(json);
    QVERIFY(reply);
    // Checked first, so that a row whose reply counts as a failure does not pass through the
    // success line unnoticed.
    QVERIFY(isSuccess(*reply));
    // The namespace is spelt out because the slot of the same name hides the function inside this
    // class; the other tests named after their function do likewise.
    QCOMPARE(zelvar::successLine(kind, item, *reply), line);
}

void TestLookupLines::failureLine_data()
{
    QTest::addColumn<LookupKind>("kind");
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("line");

    const QString cardReason = u"卡号只能为数字"_s;
    const QString account = u"错误的用户"_s;
    QTest::newRow("card") << LookupKind::card << uR"({"RESULT":"0","MESSAGE":"卡号只能为数字"})"_s
                          << cardReason << u"ITEM-卡号只能为数字"_s;
    QTest::newRow("mob") << LookupKind::mob << uR"({"RESULT":"0","MESSAGE":"错误的用户"})"_s << account
                         << u"ITEM-错误的用户"_s;
    QTest::newRow("uid") << LookupKind::uid << uR"({"RESULT":"0","MESSAGE":"错误的用户"})"_s << account
                         << u"ITEM-错误的用户"_s;
    QTest::newRow("ip: spaced dash") << LookupKind::ip << uR"({"RESULT":"0","MESSAGE":"错误的用户"})"_s
                                     << account << u"ITEM - 错误的用户"_s;
    QTest::newRow("reason unchanged, blanks kept")
        << LookupKind::mob << R"({"RESULT":"0","MESSAGE":" server  error "})"
        << " server  error "
        << "ITEM- server  error ";
    // The reason itself is read unchanged (the stop rule compares it); its line is one line.
    QTest::newRow("mob, CR LF in the reason")
        << LookupKind::mob << uR"({"RESULT":"0","MESSAGE":"出错\r\n13999999999-伪造"})"_s
        << u"出错\r\n13999999999-伪造"_s << u"ITEM-出错  13999999999-伪造"_s;
    QTest::newRow("ip, NUL and U+2028 in the reason")
        << LookupKind::ip << uR"({"RESULT":"0","MESSAGE":"a\u0000b\u2028c"})"_s << QString(u"a\0b\u2028c"_s)
        << u"ITEM - a b c"_s;
    QTest::newRow("card, no reason") << LookupKind::card << R"({"RESULT":"0"})" << QString() << "ITEM-";
    QTest::newRow("ip, no RESULT and no reason") << LookupKind::ip << R"({})" << QString() << "ITEM - ";
}

void TestLookupLines::failureLine()
{
    QFETCH(LookupKind, kind);
    QFETCH(QString, json);
    QFETCH(QString, reason);
    QFETCH(QString, line);
    const auto reply = parsed(json);
    QVERIFY(reply);
    QVERIFY(!isSuccess(*reply));
    // Read from the same reply as the line below, so the raw reason and its cleaned form are
    // checked side by side.
    QCOMPARE(failureReason(*reply), reason);
    QCOMPARE(zelvar::failureLine(kind, QStringLiteral("ITEM"), *reply), line);
}

void TestLookupLines::stopRule_data()
{
    QTest::addColumn<LookupKind>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("stops");

    // The first three concern a single card number; the others concern the account or the service.
    const QString cardFailed = u"银行卡识别失败"_s;
    const QString cardLength = u"输入的卡号长度在12-19位"_s;
    const QString cardDigits = u"卡号只能为数字"_s;
    const QString noPoints = u"当前用户剩余查询次数为0"_s;
    const QString wrongUser = u"错误的用户"_s;
    const QString serverError = u"服务器内部错误"_s;

    // Cards work from a list of harmless reasons: these three let the batch go on, and every other
    // text stops it.
    QTest::newRow("card goes past: unknown card") << LookupKind::card << cardFailed << false;
    QTest::newRow("card goes past: length") << LookupKind::card << cardLength << false;
    QTest::newRow("card goes past: digits") << LookupKind::card << cardDigits << false;
    QTest::newRow("card stops: no points") << LookupKind::card << noPoints << true;
    QTest::newRow("card stops: wrong user") << LookupKind::card << wrongUser << true;
    QTest::newRow("card stops: server error") << LookupKind::card << serverError << true;
    // An empty reason is not on the list either, so a card batch stops when the service gives
    // none.
    QTest::newRow("card stops: empty reason") << LookupKind::card << QString() << true;
    // The comparison is exact: one added blank makes a harmless reason an unknown one, which stops
    // the batch.
    QTest::newRow("card stops: card reason with a blank")
        << LookupKind::card << QString(cardDigits + QStringLiteral(" ")) << true;
    // Full-width digits look alike but are other characters, so the text is no longer the listed
    // one.
    QTest::newRow("card stops: other width of digits")
        << LookupKind::card << u"输入的卡号长度在１２-１９位"_s << true;

    // The other kinds work the opposite way: two account reasons stop the batch and anything else
    // lets it go on. Three kinds with six rows each make 18 rows.
    for (LookupKind kind : {LookupKind::mob, LookupKind::uid, LookupKind::ip}) {
        const QByteArray name = kindInfo(kind).classifierWord;
        QTest::addRow("%s goes past: card reason", name.constData()) << kind << cardDigits << false;
        // The same server error stops a card batch, so the kind has to be part of the decision.
        QTest::addRow("%s goes past: server error", name.constData()) << kind << serverError << false;
        QTest::addRow("%s goes past: empty reason", name.constData()) << kind << QString() << false;
        // With a leading blank the account reason no longer matches, and here a mismatch means
        // going on, not stopping.
        QTest::addRow("%s goes past: account reason padded", name.constData())
            << kind << QString(QStringLiteral(" ") + wrongUser) << false;
        QTest::addRow("%s stops: no points", name.constData()) << kind << noPoints << true;
        QTest::addRow("%s stops: wrong user", name.constData()) << kind << wrongUser << true;
    }
}

void TestLookupLines::stopRule()
{
    QFETCH(LookupKind, kind);
    QFETCH(QString, reason);
    QFETCH(bool, stops);
    QCOMPARE(stopsBatch(kind, reason), stops);
}

void TestLookupLines::requestSent_data()
{
    QTest::addColumn<LookupKind>("kind");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("card") << LookupKind::card << "6222020200112233445"
                          << "/pcbatch/query_bank.php" << QByteArray("card=6222020200112233445");
    QTest::newRow("mob, dots kept") << LookupKind::mob << "192.168.1.1"
                                    << "/pcbatch/query_mob.php" << QByteArray("mob=192.168.1.1");
    QTest::newRow("uid, not trimmed") << LookupKind::uid << " 1101 05"
                                      << "/pcbatch/query_uid.php" << QByteArray("id=+1101+05");
    QTest::newRow("ip, encoded") << LookupKind::ip << u"1.2.3.4&x=中"_s << "/pcbatch/query_ip.php"
                                 << QByteArray("ip=1.2.3.4%26x%3D%E4%B8%AD");
}

void TestLookupLines::requestSent()
{
    QFETCH(LookupKind, kind);
    QFETCH(QString, item);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);

    // lookupItem takes no address, so the service must be up before it is called; it goes away at
    // the end of the row.
    test::TestService service;
    QVERIFY(service.ok());
    QVERIFY(service.signIn());
    // Signing in sends requests of its own. They are cleared after it so that the single request
    // counted below is the lookup.
    service.server().clearRequests();

    const LookupReply reply = lookupItem(kind, item);
    QVERIFY(!reply.text.isEmpty());
    QVERIFY(reply.isObject());

    const auto requests = service.server().requests();
    // Exactly one: a repeated request would fail here. It also guards the uses of front() that
    // follow.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.front().method, QByteArray("POST"));
    QCOMPARE(requests.front().path, path);
    QCOMPARE(requests.front().body, body);
    // No account data in the body: the service knows the user by the sign-in cookie.
    QVERIFY(!requests.front().cookies.isEmpty());
}

void TestLookupLines::replyThatIsNoObject_data()
{
    QTest::addColumn<QByteArray>("answer");
    // Three ways to miss an object: text that is not JSON, JSON of another type, and no text at
    // all.
    QTest::newRow("error page") << QByteArray("<html><body>502 Bad Gateway</body></html>");
    // The list holds an object that would pass the success test, yet it must not be unpacked.
    QTest::newRow("json list") << QByteArray(R"([{"RESULT":"1"}])");
    QTest::newRow("empty") << QByteArray();
}

void TestLookupLines::replyThatIsNoObject()
{
    QFETCH(QByteArray, answer);

    test::TestService service;
    QVERIFY(service.ok());
    // The answer is tied to the path the mobile kind asks for. With another kind the lookup below
    // would not receive it.
    service.server().setAnswer(QStringLiteral("/pcbatch/query_mob.php"), answer, "text/html");

    const LookupReply reply = lookupItem(LookupKind::mob, QStringLiteral("13800138000"));
    // The text is kept as received even though it could not be read as an object.
    QCOMPARE(reply.text, QString::fromUtf8(answer));
    QVERIFY(!reply.isObject());
    // Readers of a missing object see an empty one rather than crash.
    QCOMPARE(reply.object().Count(), 0);
    QVERIFY(!isSuccess(reply.object()));
}

void TestLookupLines::oneLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("plain") << u"北京 市"_s << u"北京 市"_s;
    QTest::newRow("CR") << u"a\rb"_s << u"a b"_s;
    QTest::newRow("LF") << u"a\nb"_s << u"a b"_s;
    QTest::newRow("CR LF: a blank each") << u"a\r\nb"_s << u"a  b"_s;
    QTest::newRow("NUL") << QString(u"a\0b"_s) << u"a b"_s;
    QTest::newRow("U+2028") << u"a\u2028b"_s << u"a b"_s;
    QTest::newRow("U+2029") << u"a\u2029b"_s << u"a b"_s;
    QTest::newRow("at both ends") << u"\nab\r"_s << u" ab "_s;
    QTest::newRow("tab stays") << u"a\tb"_s << u"a\tb"_s;
    QTest::newRow("VT, FF") << u"a\u000bb\u000cc"_s << u"a b c"_s;
    QTest::newRow("ESC sequence setting a title") << u"\u001b]0;x\u0007\u001b[2J"_s << u" ]0;x  [2J"_s;
    QTest::newRow("other C0") << u"\u0001\u0008\u000e\u001f"_s << u"    "_s;
    QTest::newRow("DEL") << u"a\u007fb"_s << u"a b"_s;
    QTest::newRow("C1, NEL among them") << u"\u0080a\u0085b\u009bc\u009f"_s << u" a b c "_s;
    QTest::newRow("bidi embeddings and overrides")
        << u"\u202aa\u202bb\u202cc\u202dd\u202e"_s << u" a b c d "_s;
    QTest::newRow("bidi isolates") << u"\u2066a\u2067b\u2068c\u2069"_s << u" a b c "_s;
    QTest::newRow("neighbours stay") << u"\u00a0\u200f\u202f\u2065\u206a~"_s
                                     << u"\u00a0\u200f\u202f\u2065\u206a~"_s;
    QTest::newRow("characters outside the BMP stay") << u"😀\n😀"_s << u"😀 😀"_s;
}

void TestLookupLines::oneLine()
{
    QFETCH(QString, text);
    QFETCH(QString, line);
    QCOMPARE(zelvar::oneLine(text), line);
}

void TestLookupLines::shownPart_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // One short of the limit, so that the next character added is the last one shown.
    const QString a999(999, u'a');
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("short") << u"北京"_s << u"北京"_s;
    // The limit itself is still whole. One more character, in the next row, cuts the text to 1000
    // and adds an ellipsis.
    QTest::newRow("1000 characters: whole") << QString(1000, u'字') << QString(1000, u'字');
    QTest::newRow("1001 characters: cut") << QString(1001, u'字') << QString(1000, u'字') + u'…';
    QTest::newRow("a megabyte") << QString(1 << 20, u'x') << QString(1000, u'x') + u'…';
    // The emoji is the 1000th character but takes units 1000 and 1001. A cut after 1000 units
    // would split it and leave half a pair.
    QTest::newRow("pair at the cut stays whole") << a999 + u"😀b"_s << a999 + u"😀…"_s;
    // Here the emoji is the 1001st character and goes completely, with no half of it before the
    // ellipsis.
    QTest::newRow("pair just past the cut") << a999 + u"b😀"_s << a999 + u"b…"_s;
    QString pairs;
    for (int i = 0; i < 1000; ++i)
        pairs += u"😀"_s;
    // 1000 characters in 2000 units: the limit counts characters, so nothing is cut. One more
    // pair, in the next row, brings the ellipsis.
    QTest::newRow("1000 pairs: whole") << pairs << pairs;
    QTest::newRow("1001 pairs: cut") << pairs + u"😀"_s << pairs + u'…';
}

void TestLookupLines::shownPart()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(zelvar::shownPart(text), shown);
}

// Runs with a QCoreApplication and no GUI, so these tests need no screen.
QTEST_GUILESS_MAIN(TestLookupLines)
#include "tst_lookup_lines.moc"
