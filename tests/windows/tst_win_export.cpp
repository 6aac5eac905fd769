// The export to an Excel workbook on Windows: a result file in the ANSI code page (936 here),
// in folders with Chinese names and names the code page cannot hold, exported through the real
// window; the workbook read back with Qt's own zip reader, which shares nothing with the writer.
#include "window/FileDialog.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtGui/private/qzipreader_p.h>
#include <QtTest>
#include <stdlib.h>
#include <windows.h>

using namespace zelvar;

namespace {

// The lines as code page 936 bytes, through Win32 itself rather than the code under test.
QByteArray ansiLines(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines) {
        const std::wstring wide = line.toStdWString();
        const int length =
            WideCharToMultiByte(936, 0, wide.c_str(), int(wide.size()), nullptr, 0, nullptr, nullptr);
        QByteArray encoded(length, '\0');
        WideCharToMultiByte(936, 0, wide.c_str(), int(wide.size()), encoded.data(), length, nullptr, nullptr);
        bytes += encoded + "\r\n";
    }
    return bytes;
}

// An environment variable set as wide text, for the process and its C runtime alike: the
// narrow calls would lose what the code page cannot hold.
void setWideVariable(const wchar_t *name, const QString &value)
{
    const std::wstring wide = value.toStdWString();
    _wputenv_s(name, wide.c_str());
    SetEnvironmentVariableW(name, wide.c_str());
}

// One sheet's cells, row by row, as the XML holds them; every cell's type beside it.
struct SheetXml {
    QList<QStringList> rows;
    QStringList types;
    QString frozenAt;
    QString filter;
};

SheetXml readSheet(const QByteArray &xml)
{
    SheetXml sheet;
    QXmlStreamReader reader(xml);
    int column = -1;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        const auto name = reader.name();
        if (name == u"row") {
            sheet.rows << QStringList();
        } else if (name == u"c") {
            const QString ref = reader.attributes().value(QStringLiteral("r")).toString();
            column = ref.at(0).unicode() - u'A';
            sheet.types << reader.attributes().value(QStringLiteral("t")).toString();
        } else if (name == u"t" && !sheet.rows.isEmpty()) {
            QStringList &row = sheet.rows.last();
            while (row.size() <= column)
                row << QString();
            row[column] = reader.readElementText();
        } else if (name == u"pane") {
            if (reader.attributes().value(QStringLiteral("state")) == u"frozen")
                sheet.frozenAt = reader.attributes().value(QStringLiteral("topLeftCell")).toString();
        } else if (name == u"autoFilter") {
            sheet.filter = reader.attributes().value(QStringLiteral("ref")).toString();
        }
    }
    return sheet;
}

QStringList sheetNames(const QByteArray &workbookXml)
{
    QStringList names;
    QXmlStreamReader reader(workbookXml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == u"sheet")
            names << reader.attributes().value(QStringLiteral("name")).toString();
    }
    return names;
}

} // namespace

class tst_win_export : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void exportThroughTheWindow_data();
    void exportThroughTheWindow();
};

void tst_win_export::cleanup()
{
    setFileDialogShower({});
    setMessageRecorder({});
}

void tst_win_export::exportThroughTheWindow_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("temporaryFolderToo"); // the system's temporary folder there as well
    QTest::newRow("Chinese names") << QStringLiteral("导出 结果") << false;
    // U+1F600 is outside GBK: the code page cannot name these folders.
    QTest::newRow("names outside the code page")
        << QStringLiteral("导出") + QString::fromUcs4(U"\U0001F600") << true;
}

void tst_win_export::exportThroughTheWindow()
{
    QFETCH(QString, folder);
    QFETCH(bool, temporaryFolderToo);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(folder));
    const QString here = QDir(dir.path()).filePath(folder);
    const QString oldTmp = qEnvironmentVariable("TMP");
    const QString oldTemp = qEnvironmentVariable("TEMP");
    auto restore = qScopeGuard([&] {
        setWideVariable(L"TMP", oldTmp);
        setWideVariable(L"TEMP", oldTemp);
    });
    if (temporaryFolderToo) {
        setWideVariable(L"TMP", QDir::toNativeSeparators(here));
        setWideVariable(L"TEMP", QDir::toNativeSeparators(here));
        QCOMPARE(QDir(QDir::tempPath()).canonicalPath(), QDir(here).canonicalPath());
    }

    const QStringList lines{
        QStringLiteral("6222020200112233446-中国工商银行-借记卡-北京-北京-Luhn校验:通过-转账开户行:"
                       "中国工商银行北京分行营业部-转账联行号(现代支付行号):102100099996"),
        QStringLiteral("6222020200112233447-银行卡识别失败"),
        QStringLiteral("13800138000-中国移动-北京-北京"),
        QStringLiteral("010203-北京市东城区"),
    };
    const QString source = QDir(here).filePath(QStringLiteral("查询结果_银行卡.txt"));
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(ansiLines(lines)) > 0);
    }
    const QString workbook =
        QDir::toNativeSeparators(QDir(here).filePath(QStringLiteral("查询结果_银行卡.xlsx")));
    QStringList messages;
    setMessageRecorder([&](const MessageCall &call) { messages << call.text; });
    setFileDialogShower(
        [&](const FileDialogRequest &request) { return request.save ? workbook : QString(); });

    frmquery window;
    window.show();
    window.findChild<QLineEdit *>(QStringLiteral("Text4"))->setText(QDir::toNativeSeparators(source));
    auto *button = window.findChild<QPushButton *>(QStringLiteral("Command7"));
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 30000);
    QCOMPARE(messages.first(), QStringLiteral("已导出 4 行到：") + workbook);
    QVERIFY(button->isEnabled());

    QZipReader zip(workbook);
    QCOMPARE(zip.status(), QZipReader::NoError);
    QCOMPARE(sheetNames(zip.fileData(QStringLiteral("xl/workbook.xml"))),
             (QStringList{QStringLiteral("银行卡归属地"), QStringLiteral("手机归属地"),
                          QStringLiteral("身份证行政区划")}));
    const SheetXml cards = readSheet(zip.fileData(QStringLiteral("xl/worksheets/sheet1.xml")));
    QCOMPARE(cards.frozenAt, QStringLiteral("A2"));
    QCOMPARE(cards.filter, QStringLiteral("A1:J3"));
    QCOMPARE(cards.rows.size(), 3);
    QCOMPARE(cards.rows[0].first(), QStringLiteral("卡号"));
    QCOMPARE(cards.rows[1],
             (QStringList{"6222020200112233446", "中国工商银行", "借记卡", "北京", "北京", "通过",
                          "中国工商银行北京分行营业部", "102100099996", "", lines[0]}));
    QCOMPARE(cards.rows[2],
             (QStringList{"6222020200112233447", "", "", "", "", "", "", "", "银行卡识别失败", lines[1]}));
    // Text, every cell of them: the card numbers keep their digits.
    QCOMPARE(cards.types, QStringList(cards.types.size(), QStringLiteral("inlineStr")));
    const SheetXml regions = readSheet(zip.fileData(QStringLiteral("xl/worksheets/sheet3.xml")));
    QCOMPARE(regions.rows.value(1), (QStringList{"010203", "北京市东城区", lines[3]}));
    // Nothing of the export is left beside the workbook.
    QCOMPARE(QDir(here).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
}

QTEST_MAIN(tst_win_export)
#include "tst_win_export.moc"
