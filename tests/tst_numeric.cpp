// IsNumericText and NumericValue under pinned locales.
#include "service/NumericText.h"

#include <QtTest>

using namespace zelvar;

// Checks two functions that read numbers from text, using tables of rows: a function ending in
// _data fills the table, and Qt Test then runs the function of the same name once per row. The
// locale is handed over with the call, so results do not hang on the machine's own settings.
// IsNumericText answers yes or no, while NumericValue gives an optional double that is empty when
// the text is no number.
class tst_numeric : public QObject {
    Q_OBJECT
private slots:
    void isNumeric_data();
    void isNumeric();
    void value_data();
    void value();
};

void tst_numeric::isNumeric_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("numeric");

    // The same rows run under both locales, so an expected answer has to hold in both; the comma
    // groups digits in either one.
    for (const char *loc : {"C", "zh_CN"}) {
        auto row = [&](const char *name, const QString &text, bool numeric) {
            // The locale goes into the row name, as in "zh_CN digits", so a failure shows which
            // one broke.
            QTest::addRow("%s %s", loc, name) << QString::fromLatin1(loc) << text << numeric;
        };
        row("digits", QStringLiteral("13800138000"), true);
        row("empty", QString(), false);
        row("blanks only", QStringLiteral("   "), false);
        row("tabs and blanks around", QStringLiteral("\t 120 \t"), true);
        // ASCII blanks, tabs and line ends are blanks: any other space is part of the text.
        row("CR LF after", QStringLiteral("120\r\n"), true);
        row("LF after", QStringLiteral("120\n"), true);
        row("line end and blank before", QStringLiteral("\r\n 120"), true);
        row("line end inside", QStringLiteral("12\r\n0"), false);
        row("line ends only", QStringLiteral("\r\n"), false);
        row("full-width space after", QStringLiteral("1380013800\u3000"), false);
        row("full-width space before", QStringLiteral("\u3000120"), false);
        row("no-break space after", QStringLiteral("120\u00a0"), false);
        row("em space before", QStringLiteral("\u2003120"), false);
        // Taking off the ASCII blanks still leaves the ideographic space after 120, and that alone
        // makes the text non-numeric.
        row("ideographic and ASCII blanks", QStringLiteral(" 120\u3000 "), false);
        row("negative", QStringLiteral("-5"), true);
        row("plus sign", QStringLiteral("+5"), true);
        row("decimal", QStringLiteral("12.5"), true);
        row("leading point", QStringLiteral(".5"), true);
        row("trailing point", QStringLiteral("5."), true);
        row("lone point", QStringLiteral("."), false);
        row("two points", QStringLiteral("1.2.3"), false);
        row("exponent", QStringLiteral("1e5"), true);
        row("signed exponent upper", QStringLiteral("2.5E-3"), true);
        row("exponent without digits", QStringLiteral("1e"), false);
        row("exponent alone", QStringLiteral("e5"), false);
        // A comma counts between digits, but the next two rows refuse it at either end.
        row("group separator", QStringLiteral("1,234"), true);
        row("group separator at start", QStringLiteral(",123"), false);
        row("group separator at end", QStringLiteral("123,"), false);
        row("lone sign", QStringLiteral("-"), false);
        row("letter", QStringLiteral("1380013800a"), false);
        row("blank inside", QStringLiteral("12 345"), false);
        row("words", QStringLiteral("请先登录"), false);
        // Unicode classes these as digits too, so a check by QChar::isDigit alone would let them
        // through.
        row("full-width digits", QStringLiteral("１２３"), false);
        row("sign after digits", QStringLiteral("5-"), false);
    }
}

void tst_numeric::isNumeric()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(bool, numeric);
    QCOMPARE(IsNumericText(text, QLocale(locale)), numeric);
}

void tst_numeric::value_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("integer") << QStringLiteral("50") << 50.0;
    QTest::newRow("decimal") << QStringLiteral(" 12.5 ") << 12.5;
    QTest::newRow("grouped") << QStringLiteral("32,767") << 32767.0;
    QTest::newRow("exponent") << QStringLiteral("1e3") << 1000.0;
    QTest::newRow("negative") << QStringLiteral("-7") << -7.0;
}

void tst_numeric::value()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    const auto v = NumericValue(text, QLocale(QStringLiteral("zh_CN")));
    // A failed QVERIFY leaves the function, so the optional is not read below when it is empty.
    QVERIFY(v.has_value());
    QCOMPARE(*v, value);
    QVERIFY(!NumericValue(QStringLiteral("abc"), QLocale::c()).has_value());
}

QTEST_GUILESS_MAIN(tst_numeric)
#include "tst_numeric.moc"
