// Reply decoding: the quick path for valid UTF-8 against Qt's general decoder.
#include "service/Exchange.h"
#include "service/Utf8.h"

#include <QStringDecoder>
#include <QtTest>

using namespace zelvar;
using namespace Qt::StringLiterals;

namespace {

// What the general decoder makes of the bytes: invalid sequences as U+FFFD, a leading BOM
// dropped. The reply decoding must give exactly this, whichever path it takes.
QString generalDecoding(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder.decode(bytes);
}

} // namespace

class tst_utf8 : public QObject {
    Q_OBJECT

private slots:
    void decodesLikeTheGeneralDecoder_data();
    void decodesLikeTheGeneralDecoder();
    void otherCharsetsTakeTheGeneralDecoder();
};

void tst_utf8::decodesLikeTheGeneralDecoder_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("expected");

    QTest::newRow("short ASCII") << "abc"_ba << true << u"abc"_s;
    // 8-byte runs, then a tail shorter than a run.
    QTest::newRow("long ASCII") << "{\"RESULT\":\"1\",\"ISP\":\"x\"}"_ba << true
                                << u"{\"RESULT\":\"1\",\"ISP\":\"x\"}"_s;
    QTest::newRow("Chinese") << QStringLiteral("{\"ISP\":\"移动\",\"City\":\"北京\"}").toUtf8() << true
                             << u"{\"ISP\":\"移动\",\"City\":\"北京\"}"_s;
    QTest::newRow("two-byte") << "caf\xC3\xA9"_ba << true << u"caf\u00e9"_s;
    QTest::newRow("four-byte, a surrogate pair") << "a\xF0\x9F\x98\x80z"_ba << true << u"a\U0001F600z"_s;
    QTest::newRow("highest code point")
        << "\xF4\x8F\xBF\xBF"_ba << true << QString::fromUcs4(U"\U0010FFFF", 1);
    QTest::newRow("leading BOM dropped") << "\xEF\xBB\xBF{}"_ba << true << u"{}"_s;
    QTest::newRow("only a BOM") << "\xEF\xBB\xBF"_ba << true << QString();
    QTest::newRow("BOM later kept") << "a\xEF\xBB\xBF"_ba << true << u"a\uFEFF"_s;
    QTest::newRow("NUL byte") << QByteArray("a\0b", 3) << true << QStringView(u"a\0b", 3).toString();

    QTest::newRow("stray continuation") << "ab\x80\x63"_ba << false << u"ab\uFFFDc"_s;
    QTest::newRow("invalid byte") << "a\xFF"
                                     "b"_ba
                                  << false << u"a\uFFFDb"_s;
    QTest::newRow("overlong two-byte") << "\xC0\xAF"_ba << false << generalDecoding("\xC0\xAF"_ba);
    QTest::newRow("overlong three-byte") << "\xE0\x80\xAF"_ba << false << generalDecoding("\xE0\x80\xAF"_ba);
    QTest::newRow("overlong four-byte")
        << "\xF0\x80\x80\xAF"_ba << false << generalDecoding("\xF0\x80\x80\xAF"_ba);
    QTest::newRow("surrogate") << "x\xED\xA0\x80y"_ba << false << generalDecoding("x\xED\xA0\x80y"_ba);
    QTest::newRow("above U+10FFFF") << "\xF4\x90\x80\x80"_ba << false
                                    << generalDecoding("\xF4\x90\x80\x80"_ba);
    QTest::newRow("F5") << "\xF5\x80\x80\x80"_ba << false << generalDecoding("\xF5\x80\x80\x80"_ba);
    QTest::newRow("cut inside a sequence") << "\xE4\xB8"
                                              "A"_ba
                                           << false
                                           << generalDecoding("\xE4\xB8"
                                                              "A"_ba);
    QTest::newRow("cut off at the end") << "ok\xE4\xB8"_ba << false << generalDecoding("ok\xE4\xB8"_ba);
    // An invalid byte past a long valid stretch still sends the whole reply the general way.
    QTest::newRow("invalid after a long run")
        << "0123456789abcdefghij\xC3"_ba << false << generalDecoding("0123456789abcdefghij\xC3"_ba);
}

void tst_utf8::decodesLikeTheGeneralDecoder()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(QString, expected);

    QCOMPARE(expected, generalDecoding(bytes));
    const std::optional<QString> quick = decodeValidUtf8(bytes);
    QCOMPARE(quick.has_value(), valid);
    if (valid)
        QCOMPARE(*quick, expected);
    for (const QString &charset : {u"utf-8"_s, u"UTF-8"_s}) {
        const std::optional<QString> text = BytesToBstr(bytes, charset);
        QVERIFY(text.has_value());
        QCOMPARE(*text, expected);
    }
}

void tst_utf8::otherCharsetsTakeTheGeneralDecoder()
{
    // Valid UTF-8 bytes that mean something else in GB18030.
    // (Where Qt knows no GB18030 by name, Qt for Windows, the system's converter reads them.)
    const QByteArray bytes = QStringLiteral("北京").toUtf8();
    QCOMPARE(BytesToBstr(bytes, u"GB18030"_s).value_or(QString()), u"鍖椾含"_s);
    QCOMPARE(BytesToBstr("\xC4\xE3\xBA\xC3"_ba, u"GB18030"_s).value_or(QString()), u"你好"_s);
}

QTEST_GUILESS_MAIN(tst_utf8)
#include "tst_utf8.moc"
