// Text files on Windows: the ANSI code page's character set, the conversions through Win32,
// and the import of item files written in that code page. Needs no service.
#include "lookup/ItemFile.h"
#include "service/TextEncoding.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <windows.h>

using namespace zelvar;

namespace {

// GBK bytes written out by hand, so the fixtures do not come from the code under test.
const QByteArray kBeijingGbk("\xb1\xb1\xbe\xa9");                                  // 北京
const QByteArray kChaoyangGbk("\xb1\xb1\xbe\xa9\xca\xd0\xb3\xaf\xd1\xf4\xc7\xf8"); // 北京市朝阳区
const QString kEmoji = QString::fromUcs4(U"\U0001F600");                           // not in GBK

bool hasGb18030CodePage()
{
    return IsValidCodePage(54936) != 0;
}

} // namespace

class tst_win_text : public QObject {
    Q_OBJECT
private slots:
    void systemCharsetOfTheCodePage();
    void decode_data();
    void decode();
    void encode_data();
    void encode();
    void charactersOutsideGbk();
    void importFile_data();
    void importFile();
};

void tst_win_text::systemCharsetOfTheCodePage()
{
    // The test script runs Wine in a Simplified Chinese locale: code page 936, read and
    // written as GB18030.
    QCOMPARE(GetACP(), 936u);
    QCOMPARE(systemCharset(), QByteArray("GB18030"));
}

void tst_win_text::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("text");

    QTest::newRow("GBK characters") << kChaoyangGbk << QByteArray("GB18030") << true
                                    << QStringLiteral("北京市朝阳区");
    QTest::newRow("ASCII") << QByteArray("13800138000|") << QByteArray("GB18030") << true
                           << QStringLiteral("13800138000|");
    QTest::newRow("empty") << QByteArray() << QByteArray("GB18030") << true << QString();
    QTest::newRow("lead byte with no trail byte")
        << kBeijingGbk + "\xb1" << QByteArray("GB18030") << false << QString();
    QTest::newRow("byte no GBK character starts with")
        << QByteArray("\xb1\xb1\xff\x41") << QByteArray("GB18030") << false << QString();
    QTest::newRow("UTF-8 by name") << QByteArray("\xe5\x8c\x97\xe4\xba\xac") << QByteArray("UTF-8") << true
                                   << QStringLiteral("北京");
    QTest::newRow("GBK bytes are no UTF-8") << kBeijingGbk << QByteArray("UTF-8") << false << QString();
    QTest::newRow("unknown set") << QByteArray("abc") << QByteArray("no-such-set") << false << QString();
}

void tst_win_text::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, charset);
    QFETCH(bool, valid);
    QFETCH(QString, text);

    const std::optional<QString> decoded = decodeText(bytes, charset);
    QCOMPARE(decoded.has_value(), valid);
    if (valid)
        QCOMPARE(*decoded, text);
}

void tst_win_text::encode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("GBK characters and CR LF")
        << QStringLiteral("北京市朝阳区\r\n") << QByteArray("GB18030") << kChaoyangGbk + "\r\n";
    QTest::newRow("ASCII") << QStringLiteral("no\r\n") << QByteArray("GB18030") << QByteArray("no\r\n");
    QTest::newRow("UTF-8") << QStringLiteral("北京") << QByteArray("UTF-8")
                           << QByteArray("\xe5\x8c\x97\xe4\xba\xac");
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + u'a' << QByteArray("GB18030")
                                    << QByteArray("?a");
}

void tst_win_text::encode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, bytes);
    QCOMPARE(encodeText(text, charset), bytes);
}

void tst_win_text::charactersOutsideGbk()
{
    // Code page 54936 holds every character; a system without it (Wine has none) writes what
    // GBK lacks as "?", and never drops or mangles the GBK characters around it.
    const QByteArray written = encodeText(QStringLiteral("北京") + kEmoji, "GB18030");
    if (hasGb18030CodePage()) {
        QCOMPARE(written, kBeijingGbk + QByteArray("\x94\x39\xfc\x36"));
        QCOMPARE(decodeText(written, "GB18030"), std::optional<QString>(QStringLiteral("北京") + kEmoji));
    } else {
        qInfo("no code page 54936 here: characters outside GBK are written as '?'");
        QCOMPARE(written, kBeijingGbk + "?");
    }
}

void tst_win_text::importFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("items");

    const int read = int(ItemFile::Status::Read);
    const int refused = int(ItemFile::Status::EncodingUnknown);
    QTest::newRow("GBK lines, blanks removed")
        << kChaoyangGbk + "\r\n110 105\r\n"
        << read << QStringList{QStringLiteral("北京市朝阳区"), QStringLiteral("110105")};
    QTest::newRow("UTF-8 with its mark") << QByteArray("\xef\xbb\xbf\xe5\x8c\x97\xe4\xba\xac\r\n") << read
                                         << QStringList{QStringLiteral("北京")};
    // Valid neither in GB18030 nor in UTF-8: refused, never read with guessed characters.
    QTest::newRow("a line not valid in GBK refuses the file")
        << QByteArray("110105\r\n") + kBeijingGbk + "\r\n\xb1\xb1\xff\x41\r\n"
        << refused << QStringList{};
    QTest::newRow("a cut character at the end refuses the file")
        << QByteArray("110105\r\n\xb1") << refused << QStringList{};
}

void tst_win_text::importFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(QStringList, items);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("号码.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();

    const ItemFile read = readItemFile(path);
    QCOMPARE(int(read.status), status);
    QCOMPARE(read.items, items);
}

QTEST_GUILESS_MAIN(tst_win_text)
#include "tst_win_text.moc"
