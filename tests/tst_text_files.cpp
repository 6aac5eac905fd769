// The user's text files in the user's own character set: the import, the result file and
// login.zlv under a UTF-8 and a GB18030 locale, and the sets themselves.
#include "service/TextEncoding.h"
#include "service/TextFileEncoding.h"
#include "signin/RememberedLogin.h"
#include "signin/SecretStore.h"
#include "support/Controls.h"
#include "support/DataHome.h"
#include "support/LocaleEnvironment.h"
#include "support/TestService.h"
#include "window/FileDialog.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelvar;
using namespace Qt::StringLiterals;
using test::control;

namespace {

// 北京市 and 你好 as GB18030 (and GBK) bytes.
const QByteArray kBeijingGb("\xb1\xb1\xbe\xa9\xca\xd0");
// Neither constant is valid UTF-8: b1 cannot begin a sequence, and c4 must be followed by a byte
// from 80 to bf, not e3. A UTF-8 system therefore has to fall back to GB18030 to read them.
const QByteArray kHelloGb("\xc4\xe3\xba\xc3");

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Binary mode keeps \r\n as given. The file is closed when the function returns, so the bytes are
// there for the code under test to read.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The environment of one row: "utf8" (the suite's own C.UTF-8), "gb18030", "gbk", "c".
std::unique_ptr<test::LocaleEnvironment> localeFor(const QString &name)
{
    // A Chinese locale may not be installed on the machine; ok() then tells the test to skip.
    // Names not listed here give C.UTF-8, which is how "utf8" gets its locale.
    if (name == u"gb18030")
        return std::make_unique<test::LocaleEnvironment>("zh_CN.GB18030", QStringLiteral("zh_CN"),
                                                         QStringLiteral("GB18030"));
    if (name == u"gbk")
        return std::make_unique<test::LocaleEnvironment>("zh_CN.GBK", QStringLiteral("zh_CN"),
                                                         QStringLiteral("GBK"));
    if (name == u"c")
        return std::make_unique<test::LocaleEnvironment>("C", QString(), QString());
    return std::make_unique<test::LocaleEnvironment>("C.UTF-8", QString(), QString());
}

} // namespace

class tst_text_files : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    void systemCharset_data();
    void systemCharset();
    void codecs_data();
    void codecs();
    void whatASetCannotHold_data();
    void whatASetCannotHold();
    void readingRule_data();
    void readingRule();
    void import_data();
    void import();
    void resultFileInTheSystemsSet_data();
    void resultFileInTheSystemsSet();
    void loginFileInTheSystemsSet_data();
    void loginFileInTheSystemsSet();
};

// The hooks installed by the tests hold references to their local variables. They are cleared
// here, which also happens after a failed check or a skip, so that a later test's dialog or
// message cannot call into a finished one.
void tst_text_files::cleanup()
{
    setFileDialogShower({});
    setFileDialogClock({});
    setMessageRecorder({});
}

void tst_text_files::systemCharset_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("charset");
    QTest::newRow("C.UTF-8") << "utf8" << QByteArray("UTF-8");
    QTest::newRow("zh_CN.GB18030") << "gb18030" << QByteArray("GB18030");
    QTest::newRow("zh_CN.GBK: read and written as GB18030") << "gbk" << QByteArray("GB18030");
    // ASCII: Chinese written as "?" would be lost, so it counts as UTF-8, as in Qt.
    QTest::newRow("C (ASCII)") << "c" << QByteArray("UTF-8");
}

void tst_text_files::systemCharset()
{
    QFETCH(QString, locale);
    QFETCH(QByteArray, charset);
    const auto environment = localeFor(locale);
    if (!environment->ok())
        QSKIP(qPrintable(environment->why()));
    // The leading :: is needed: inside the class the plain name means this slot, which returns
    // nothing.
    QCOMPARE(::systemCharset(), charset);
}

void tst_text_files::codecs_data()
{
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("text"); // decoded; encoded back it gives the bytes

    QTest::newRow("UTF-8") << QByteArray("UTF-8") << QStringLiteral("北京😀").toUtf8() << true << u"北京😀"_s;
    QTest::newRow("UTF-8, lone continuation byte")
        << QByteArray("UTF-8") << QByteArray("a\x80") << false << QString();
    QTest::newRow("UTF-8, cut sequence")
        << QByteArray("UTF-8") << QByteArray("\xe5\x8c") << false << QString();
    QTest::newRow("GB18030, two-byte") << QByteArray("GB18030") << kBeijingGb << true << u"北京市"_s;
    QTest::newRow("GB18030, four-byte")
        << QByteArray("GB18030") << QByteArray("\x94\x39\xfc\x36") << true << u"😀"_s;
    QTest::newRow("GB18030, lone 0x80") << QByteArray("GB18030")
                                        << QByteArray("a\x80"
                                                      "b")
                                        << false << QString();
    QTest::newRow("GB18030, cut pair") << QByteArray("GB18030") << QByteArray("\xb1") << false << QString();
    QTest::newRow("GB18030, 0xFF") << QByteArray("GB18030") << QByteArray("\xff\xff") << false << QString();
    QTest::newRow("a literal U+FFFD is data")
        << QByteArray("UTF-8") << QByteArray("\xef\xbf\xbd") << true << u"\uFFFD"_s;
}

void tst_text_files::codecs()
{
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(QString, text);
    const std::optional<QString> decoded = decodeText(bytes, charset);
    // Bad input gives no value at all, not a partly decoded text, and the text column is not
    // looked at for those rows.
    QCOMPARE(decoded.has_value(), valid);
    if (valid) {
        QCOMPARE(*decoded, text);
        QCOMPARE(encodeText(text, charset), bytes);
    }
}

void tst_text_files::whatASetCannotHold_data()
{
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // Only outside UTF-8 and GB18030 locales: each such character is one "?".
    QTest::newRow("Latin-1, Chinese")
        << QByteArray("ISO-8859-1") << QStringLiteral("a你b") << QByteArray("a?b");
    QTest::newRow("Big5, outside the BMP")
        << QByteArray("Big5") << QStringLiteral("中😀") << QByteArray("\xa4\xa4?");
    QTest::newRow("EUC-JP, Hangul") << QByteArray("EUC-JP") << QStringLiteral("日한")
                                    << QByteArray("\xc6\xfc?");
    QTest::newRow("GB18030 holds all")
        << QByteArray("GB18030") << QStringLiteral("한😀") << QByteArray("\x83\x36\x84\x33\x94\x39\xfc\x36");
}

void tst_text_files::whatASetCannotHold()
{
    QFETCH(QByteArray, charset);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    // Compared as hex so that a mismatch prints readable bytes.
    QCOMPARE(encodeText(text, charset).toHex(), bytes.toHex());
    // A "?" in the expected bytes marks a row with a loss, which cannot read back as the same
    // text.
    if (!bytes.contains('?')) // all held: it reads back whole
        QCOMPARE(decodeText(bytes, charset), std::optional<QString>(text));
}

void tst_text_files::readingRule_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text"); // null: valid in no set tried

    // 北京市 in UTF-8 ends in a byte GB18030 cannot read: it is UTF-8 under any locale.
    const QByteArray beijingUtf8 = QStringLiteral("北京市").toUtf8();
    for (const char *locale : {"utf8", "gb18030"}) {
        const auto row = [&](const char *name, const QByteArray &bytes, const QString &text) {
            QTest::addRow("%s: %s", locale, name) << QString::fromLatin1(locale) << bytes << text;
        };
        row("ASCII", "13800138000\r\n", u"13800138000\r\n"_s);
        row("GB18030 list", kBeijingGb + "\r\n" + kHelloGb, u"北京市\r\n你好"_s);
        row("UTF-8 list", beijingUtf8 + "\r\n1", u"北京市\r\n1"_s);
        row("UTF-8 mark", "\xef\xbb\xbf" + beijingUtf8, u"北京市"_s);
        row("UTF-8 mark, GB18030 bytes", "\xef\xbb\xbf" + kBeijingGb, QString());
        row("UTF-16 LE mark", QByteArray("\xff\xfe\x17\x53\xac\x4e", 6), u"北京"_s);
        row("UTF-16 BE mark", QByteArray("\xfe\xff\x53\x17\x4e\xac", 6), u"北京"_s);
        row("valid in neither", QByteArray("1\r\n\x80\xff"), QString());
    }
    // Valid in both sets: the system's set comes first, so under GB18030 the UTF-8 bytes of
    // 你好 read as three other characters.
    QTest::newRow("utf8: valid UTF-8 and GB18030") << "utf8" << QStringLiteral("你好").toUtf8() << u"你好"_s;
    QTest::newRow("gb18030: valid UTF-8 and GB18030")
        << "gb18030" << QStringLiteral("你好").toUtf8() << u"浣犲ソ"_s;
}

void tst_text_files::readingRule()
{
    QFETCH(QString, locale);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const auto environment = localeFor(locale);
    if (!environment->ok())
        QSKIP(qPrintable(environment->why()));
    const std::optional<QString> read = decodeTextFile(bytes);
    // A null text stands for a refusal, so isNull is used and not isEmpty: an empty text would
    // mean an empty file that was read.
    QCOMPARE(read.has_value(), !text.isNull());
    if (read) {
        QCOMPARE(*read, text);
        QVERIFY(!read->contains(QChar(0xFFFD)));
    }
}

void tst_text_files::import_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("items"); // empty: refused

    const QByteArray beijingUtf8 = QStringLiteral("北京市").toUtf8();
    QTest::newRow("GBK list on a UTF-8 system")
        << "utf8" << kBeijingGb + "\r\n13800138000" << QStringList{u"北京市"_s, "13800138000"};
    QTest::newRow("GB18030 list under GB18030")
        << "gb18030" << kBeijingGb + "\r\n" + kHelloGb << QStringList{u"北京市"_s, u"你好"_s};
    QTest::newRow("UTF-8 list under GB18030")
        << "gb18030" << beijingUtf8 + "\r\n13800138000" << QStringList{u"北京市"_s, "13800138000"};
    QTest::newRow("valid in neither, UTF-8 system") << "utf8" << QByteArray("1\r\n\x80\xff") << QStringList{};
    QTest::newRow("valid in neither, GB18030 system")
        << "gb18030" << QByteArray("1\r\n\x80\xff") << QStringList{};
}

void tst_text_files::import()
{
    QFETCH(QString, locale);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, items);
    const auto environment = localeFor(locale);
    if (!environment->ok())
        QSKIP(qPrintable(environment->why()));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString first = dir.filePath(QStringLiteral("first.txt"));
    const QString path = dir.filePath(QStringLiteral("items.txt"));
    QVERIFY(writeBytes(first, "13800138000\r\n13900139000\r\n"));
    QVERIFY(writeBytes(path, bytes));
    QStringList answers{first, dir.filePath(QStringLiteral("first-out.txt")), path,
                        dir.filePath(QStringLiteral("out.txt"))};
    setFileDialogShower(
        [&](const FileDialogRequest &) { return answers.isEmpty() ? QString() : answers.takeFirst(); });
    setFileDialogClock([t = qint64(0)]() mutable { return t += 1000; }); // each dialog shown once
    QStringList messages;
    setMessageRecorder([&](const MessageCall &call) { messages << call.text; });
    frmquery w;
    w.Command3_Click();
    messages.clear();
    w.Command3_Click();

    QStringList listed;
    for (int i = 0; i < control<QListWidget>(w, "List1")->count(); ++i)
        listed << control<QListWidget>(w, "List1")->item(i)->text();
    if (items.isEmpty()) {
        QCOMPARE(messages, QStringList{QStringLiteral("无法导入文件，文件编码无法识别：") + path});
        QCOMPARE(listed, (QStringList{"13800138000", "13900139000"})); // the previous import kept
        QCOMPARE(control<QLineEdit>(w, "Text4")->text(), dir.filePath(QStringLiteral("first-out.txt")));
    } else {
        QCOMPARE(listed, items);
        for (const QString &item : listed)
            QVERIFY(!item.contains(QChar(0xFFFD)));
    }
}

void tst_text_files::resultFileInTheSystemsSet_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("charset");
    QTest::newRow("UTF-8") << "utf8" << QByteArray("UTF-8");
    QTest::newRow("GB18030") << "gb18030" << QByteArray("GB18030");
}

void tst_text_files::resultFileInTheSystemsSet()
{
    QFETCH(QString, locale);
    QFETCH(QByteArray, charset);
    const auto environment = localeFor(locale);
    if (!environment->ok())
        QSKIP(qPrintable(environment->why()));

    test::DataHome home;
    test::TestService service;
    QVERIFY(home.ok() && service.ok() && service.signIn());
    const QString path = QStringLiteral("/pcbatch/query_mob.php");
    service.server().setAnswer(
        path, QStringLiteral(R"({"RESULT":"1","ISP":"中国移动","Province":"广东","City":"广州😀"})").toUtf8());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString result = dir.filePath(QStringLiteral("结果.txt"));
    QStringList messages;
    setMessageRecorder([&](const MessageCall &call) { messages << call.text; });
    frmquery w;
    control<QLineEdit>(w, "Text4")->setText(result);
    control<QLineEdit>(w, "Text5")->setText(QStringLiteral("10"));
    control<QListWidget>(w, "List1")
        ->addItems({QStringLiteral("13800138000"), QStringLiteral("13900139000")});
    control<QRadioButton>(w, "Option2")->setChecked(true);
    w.show();
    control<QPushButton>(w, "Command5")->click();

    QCOMPARE(messages, QStringList{QStringLiteral("本次批量查询结束")});
    const QString line = QStringLiteral("-中国移动-广东-广州😀\r\n");
    const QByteArray expected =
        encodeText(QStringLiteral("13800138000") + line + QStringLiteral("13900139000") + line, charset);
    QCOMPARE(fileBytes(result), expected);
    if (charset == "GB18030")
        QVERIFY(fileBytes(result).contains("\xd6\xd0\xb9\xfa\xd2\xc6\xb6\xaf")); // 中国移动
}

void tst_text_files::loginFileInTheSystemsSet_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("charset");
    QTest::newRow("UTF-8") << "utf8" << QByteArray("UTF-8");
    QTest::newRow("GB18030") << "gb18030" << QByteArray("GB18030");
}

void tst_text_files::loginFileInTheSystemsSet()
{
    QFETCH(QString, locale);
    QFETCH(QByteArray, charset);
    const auto environment = localeFor(locale);
    if (!environment->ok())
        QSKIP(qPrintable(environment->why()));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    setRememberedLoginFolderForTests(dir.path());
    resetSecretStoreForTests();
    // Whatever the number box held is written as typed, in the system's set.
    SaveLogin(u"号码138"_s, QStringLiteral("secret"), true);
    QCOMPARE(fileBytes(rememberedLoginPath()), encodeText(u"号码138|\r\n"_s, charset));
    const std::optional<RememberedLogin> loaded = LoadLogin();
    QVERIFY(loaded);
    QCOMPARE(loaded->mobile, u"号码138"_s);

    // A file an earlier version wrote in UTF-8 is still read under GB18030 when it cannot be
    // GB18030 (号码一 in UTF-8 ends in a byte GB18030 cannot read).
    QVERIFY(writeBytes(rememberedLoginPath(), QStringLiteral("号码一|密码\r\n").toUtf8()));
    const std::optional<RememberedLogin> older = LoadLogin();
    QVERIFY(older);
    QCOMPARE(older->mobile, u"号码一"_s);
    QCOMPARE(older->password, u"密码"_s);
}

// The tests open windows, so they need the full application object this macro creates.
QTEST_MAIN(tst_text_files)
#include "tst_text_files.moc"
