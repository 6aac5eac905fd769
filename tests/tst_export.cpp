// The export of a result file to an Excel workbook: result lines read back by their kind's
// format, the workbook read back cell by cell by an independent reader (openpyxl), the
// refusals, and the export through the real window, its dialogs and its message, also during a
// batch run.
#include "lookup/Pacing.h"
#include "lookup/ResultExport.h"
#include "lookup/ResultLine.h"
#include "service/TextEncoding.h"
#include "support/Controls.h"
#include "support/DataHome.h"
#include "support/ResultFile.h"
#include "support/TestService.h"
#include "window/FileDialog.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelvar;
using test::control;

namespace {

// The sheet names double as map keys in kHeaders and are compared with the names in
// resultSheets(), so a renamed sheet has to change here too.
const QString kCard = QStringLiteral("银行卡归属地");
const QString kMobile = QStringLiteral("手机归属地");
const QString kIp = QStringLiteral("IP归属地");
const QString kRegion = QStringLiteral("身份证行政区划");
const QString kOther = QStringLiteral("其他");

// Every list ends with the raw line's column, so a row has one cell more than LineCase::cells
// holds: 10 headers for a card against 9 cells, 6 for a mobile number against 5. Being a QMap,
// this iterates in key order and can't tell in which order the sheets stand; kSheetOrder does
// that.
const QMap<QString, QStringList> kHeaders{
    {kCard,
     {"卡号", "发卡行", "卡类型", "省份", "城市", "Luhn校验", "转账开户行", "转账联行号", "失败原因",
      "原始结果"}},
    {kMobile, {"手机号", "运营商", "省份", "城市", "失败原因", "原始结果"}},
    {kIp, {"IP地址", "运营商", "省份", "城市", "区域", "失败原因", "原始结果"}},
    {kRegion, {"区划代码", "行政区划或失败原因", "原始结果"}},
    {kOther, {"查询内容", "结果", "原始结果"}},
};
// The order the sheets must have in the workbook, whatever order the lines come in. Sheets without
// lines are left out of it.
const QStringList kSheetOrder{kCard, kMobile, kIp, kRegion, kOther};

// A line as a run writes it, the sheet it belongs on and its cells there (the whole line, the
// last cell, is added by the tests).
struct LineCase {
    const char *name;
    QString line;
    QString sheet;
    // One text per column except the last. An empty string stands for a cell left empty, so the
    // count must be right even for a failure line.
    QStringList cells;
};

// Fills the columns a line has no value for. A card failure has its number, blanks(7) and the
// reason, which makes the 9 cells before the raw line.
QStringList blanks(int n)
{
    return QStringList(n, QString());
}

// Shared by readLines, which checks each line alone, and workbookReadBack, which writes them all
// into one file. A case added here is therefore tested both ways, and its position decides its row
// within its sheet.
const QList<LineCase> &lineCases()
{
    static const QList<LineCase> cases = [] {
        QList<LineCase> c;
        // The branch name holds a dash of its own. The labels that follow the plain values show
        // where it ends, so it stays in one cell instead of pushing the bank number along by one.
        c << LineCase{"card success, 19 digits, a dash in a labelled value",
                      "6222020200112233446-中国工商银行-借记卡-北京-北京-Luhn校验:通过-转账开户行:"
                      "中国工商银行股份有限公司北京-西单支行-转账联行号(现代支付行号):102100099996",
                      kCard,
                      {"6222020200112233446", "中国工商银行", "借记卡", "北京", "北京", "通过",
                       "中国工商银行股份有限公司北京-西单支行", "102100099996", ""}};
        // Five dashes in a row leave four empty plain values between the number and the first
        // label. The line still counts as a success: the reason cell is empty too.
        c << LineCase{"card success with every value empty",
                      "6222020200112233447-----Luhn校验:-转账开户行:-转账联行号(现代支付行号):", kCard,
                      QStringList{"6222020200112233447"} + blanks(8)};
        // Five plain values stand where four are expected, so nobody can tell which dash belongs
        // to a value. The rest of the line goes whole into the reason column rather than into
        // wrong columns.
        c << LineCase{"card line with a dash in a plain value: not split",
                      "6222020200112233448-中国-工商银行-借记卡-北京-北京-Luhn校验:通过-转账开户行:x-"
                      "转账联行号(现代支付行号):1",
                      kCard,
                      QStringList{"6222020200112233448"} + blanks(7) +
                          QStringList{"中国-工商银行-借记卡-北京-北京-Luhn校验:通过-转账开户行:x-"
                                      "转账联行号(现代支付行号):1"}};
        c << LineCase{"card failure", "6222020200112233449-银行卡识别失败", kCard,
                      QStringList{"6222020200112233449"} + blanks(7) + QStringList{"银行卡识别失败"}};
        // Only the first dash separates the number from the reason. The one in 12-19 is part of
        // the text and must survive.
        c << LineCase{"card failure whose reason holds a dash", "622202020011223344-输入的卡号长度在12-19位",
                      kCard,
                      QStringList{"622202020011223344"} + blanks(7) + QStringList{"输入的卡号长度在12-19位"}};
        // The bank number 0102 has to keep its leading zero, which would be lost if the cell were
        // stored as a number.
        c << LineCase{"card success found by its labels, 15 digits, a value 0102",
                      "622202020011223-农业银行-贷记卡-上海-上海-Luhn校验:不通过-转账开户行:-"
                      "转账联行号(现代支付行号):0102",
                      kCard,
                      {"622202020011223", "农业银行", "贷记卡", "上海", "上海", "不通过", "", "0102", ""}};
        c << LineCase{"mobile success",
                      "13800138000-中国移动-广东-深圳",
                      kMobile,
                      {"13800138000", "中国移动", "广东", "深圳", ""}};
        // The two dashes after the number keep the place of the missing carrier, so the province
        // doesn't slide into its column.
        c << LineCase{"mobile success without a carrier",
                      "13800138001--广东-深圳",
                      kMobile,
                      {"13800138001", "", "广东", "深圳", ""}};
        c << LineCase{
            "mobile failure", "13900139000-错误的用户", kMobile, {"13900139000", "", "", "", "错误的用户"}};
        // Four values where a mobile line has three: as with the card line above, nothing is split
        // and the rest lands in the reason column.
        c << LineCase{"mobile line of one value too many: not split",
                      "13900139001-中国移动-广东-深圳-南山",
                      kMobile,
                      {"13900139001", "", "", "", "中国移动-广东-深圳-南山"}};
        c << LineCase{"IP success",
                      "1.2.3.4-电信-北京-北京-朝阳",
                      kIp,
                      {"1.2.3.4", "电信", "北京", "北京", "朝阳", ""}};
        // IP failures are written with a space on both sides of the dash, and neither space may
        // end up in the address or the reason.
        c << LineCase{"IP failure", "1.2.3.5 - 查询失败", kIp, {"1.2.3.5", "", "", "", "", "查询失败"}};
        c << LineCase{"IP failure whose reason holds a dash",
                      "10.0.0.1 - 内网地址-无结果",
                      kIp,
                      {"10.0.0.1", "", "", "", "", "内网地址-无结果"}};
        // This sheet has a single column for region or reason, so everything after the first dash
        // is one cell, further dashes included.
        c << LineCase{"region success, a leading zero", "010203-某省-某县", kRegion, {"010203", "某省-某县"}};
        c << LineCase{"region failure", "110102-错误的用户", kRegion, {"110102", "错误的用户"}};
        c << LineCase{"an item of no kind", "张三-无法识别", kOther, {"张三", "无法识别"}};
        // Without a dash the whole line is taken as the item and the result stays empty. The line
        // is still exported here, because others in the file hold results; a file of such lines
        // alone is refused, as refusals() shows.
        c << LineCase{"a line without a dash", "没有分隔符的一行", kOther, {"没有分隔符的一行", ""}};
        c << LineCase{"an empty item", "-错误的用户", kOther, {"", "错误的用户"}};
        return c;
    }();
    return cases;
}

// The byte order marks are put in front by hand, as QStringEncoder writes none unless asked. A
// name not listed here falls through to plain UTF-8, so a misspelt one in a data row would quietly
// test UTF-8 again.
QByteArray encoded(const QString &text, const QString &encoding)
{
    if (encoding == u"utf-16le")
        return QByteArray("\xFF\xFE") + QStringEncoder(QStringConverter::Utf16LE).encode(text);
    if (encoding == u"utf-8 bom")
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    if (encoding == u"gb18030")
        return encodeText(text, "GB18030");
    return text.toUtf8();
}

// True only if the file opened and took every byte. An empty array passes as well, with 0 written
// of 0, which the row for an empty result file needs.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file that can't be opened gives the same empty array as an empty one, so compare with content
// that isn't empty when existence matters.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The workbook as openpyxl reads it; an empty object when it cannot.
QJsonObject readWorkbook(const QString &path)
{
    // Interpreter and script come from the build as string macros. The script prints the workbook
    // as JSON on its standard output and is run once for each call.
    QProcess reader;
    reader.start(QStringLiteral(ZELVAR_PYTHON), {QStringLiteral(ZELVAR_WORKBOOK_READER), path});
    // False covers both a reader that didn't start and one still running after 60 seconds; the
    // exit code means something only after the process has finished, hence the order. The reader's
    // error text goes to the test log, and the empty object then fails the caller's comparison of
    // sheet names.
    if (!reader.waitForFinished(60000) || reader.exitCode() != 0) {
        qWarning("read_workbook.py: %s", reader.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

QStringList sheetNames(const QJsonObject &book)
{
    QStringList names;
    for (const QJsonValue &sheet : book.value(QStringLiteral("sheets")).toArray())
        names << sheet[QStringLiteral("name")].toString();
    return names;
}

// A cell's text, empty for a cell left empty.
QString cellValue(const QJsonValue &cell)
{
    // JSON null marks an empty cell. Any value that isn't a JSON string also comes out as an empty
    // text, so it fails where a text is expected.
    return cell[QStringLiteral("value")].isNull() ? QString() : cell[QStringLiteral("value")].toString();
}

// Roughly as a spreadsheet shows it: CJK characters take two columns.
int shownWidth(const QString &text)
{
    // Counts code points, not UTF-16 units, so a surrogate pair counts once. For example IP地址 is 1
    // + 1 + 2 + 2 = 6 columns wide.
    int width = 0;
    for (const char32_t c : text.toUcs4())
        width += (c >= 0x3000 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFF60) ? 2 : 1;
    return width;
}

// Answers the export's dialogs in order and records them and the messages.
struct Script {
    // Taken from the front, one for each dialog. An empty string means the dialog was cancelled,
    // and so does running out of answers, so an unexpected extra dialog shows up in the recorded
    // list instead of blocking the test.
    QStringList answers;
    QList<FileDialogRequest> dialogs;
    QStringList messages;

    // Both hooks keep a pointer to this object. It must not be copied or moved afterwards, and the
    // tests declare it before the window so that the window is destroyed first.
    void install()
    {
        setFileDialogShower([this](const FileDialogRequest &request) {
            dialogs << request;
            return answers.isEmpty() ? QString() : answers.takeFirst();
        });
        setMessageRecorder([this](const MessageCall &call) { messages << call.text; });
    }
};

} // namespace

// Tests the export at three levels: readResultLine on single lines, exportResultFile on whole
// files, and the button Command7 in a real window. The hooks for dialogs and messages are global,
// so init() and cleanup() set and clear them around each data row.
class tst_export : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void readLines_data();
    void readLines();
    void workbookReadBack_data();
    void workbookReadBack();
    void refusals_data();
    void refusals();
    void dialogs_data();
    void dialogs();
    void throughQtsOwnDialog_data();
    void throughQtsOwnDialog();
    void progressOnTheBar();
    void closingTheWindowEndsTheExport();
    void duringABatch();

private:
    // Usable only between init() and cleanup(). The _data functions run before the first init(),
    // when there is no folder yet, which is why their rows hold bare names or markers instead of
    // paths.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Clicks the export button and waits for the export's message; the messages shown.
    QStringList clickExport(frmquery &window, Script &script);

    // A new folder for each data row, so the fixed file names used by the tests can't meet what an
    // earlier row left behind.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_export::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Every dialog seems to take a second, so each is shown exactly once.
    setFileDialogClock([t = qint64(0)]() mutable { return t += 1000; });
}

void tst_export::cleanup()
{
    // Passing empty functions takes out the hooks of the last test. throughQtsOwnDialog installs
    // no dialog hook of its own and would get an earlier answer instead of the real dialog if one
    // stayed.
    setFileDialogShower({});
    setFileDialogClock({});
    setMessageRecorder({});
    m_dir.reset();
}

void tst_export::readLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QStringList>("cells");
    for (const LineCase &c : lineCases())
        QTest::newRow(c.name) << c.line << c.sheet << c.cells;
}

void tst_export::readLines()
{
    QFETCH(QString, line);
    QFETCH(QString, sheet);
    QFETCH(QStringList, cells);
    const ResultRow row = readResultLine(line);
    // The row names its sheet by an enumerator that serves as index into resultSheets(), so the
    // enumerators and that table must keep the same order.
    const ResultSheet &found = resultSheets()[std::size_t(row.sheet)];
    QCOMPARE(found.name, sheet);
    QCOMPARE(found.headers, kHeaders.value(sheet));
    QStringList got;
    for (const QStringView cell : row.cells)
        got << cell.toString();
    // The last cell is the line exactly as it was read, also where the line couldn't be split.
    QCOMPARE(got, cells + QStringList{line});
}

void tst_export::workbookReadBack_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("lineEnd");
    QTest::addColumn<QStringList>("kinds");     // the sheets whose lines the file holds
    QTest::addColumn<QByteArray>("unfinished"); // the start of a line still being written
    QTest::newRow("UTF-8, CR LF, every kind") << "utf-8"
                                              << "\r\n"
                                              << kSheetOrder << QByteArray();
    QTest::newRow("GB18030, CR LF") << "gb18030"
                                    << "\r\n"
                                    << kSheetOrder << QByteArray();
    QTest::newRow("UTF-8 with its mark") << "utf-8 bom"
                                         << "\r\n"
                                         << kSheetOrder << QByteArray();
    QTest::newRow("UTF-16 with its mark") << "utf-16le"
                                          << "\r\n"
                                          << kSheetOrder << QByteArray();
    QTest::newRow("LF alone") << "utf-8"
                              << "\n"
                              << kSheetOrder << QByteArray();
    // The tail has no line end and is cut inside a word, as when a batch is writing at that
    // moment. It is appended as UTF-8 bytes after the text is encoded, so it belongs with a UTF-8
    // row only.
    QTest::newRow("a line still being written is left out")
        << "utf-8"
        << "\r\n"
        << kSheetOrder << QByteArray("13800138009-中国移");
    // The list only selects lines. It names the region before the mobile sheet on purpose or not,
    // the workbook must still have them in the order of kSheetOrder.
    QTest::newRow("only two kinds: only their sheets") << "utf-8"
                                                       << "\r\n"
                                                       << QStringList{kRegion, kMobile} << QByteArray();
}

void tst_export::workbookReadBack()
{
    QFETCH(QString, encoding);
    QFETCH(QString, lineEnd);
    QFETCH(QStringList, kinds);
    QFETCH(QByteArray, unfinished);

    // The lines in file order, and a blank line, which is skipped.
    QString text;
    // Built from the same cases in the same order as the text, so row r of a sheet must be the
    // r-th line of that kind in the file.
    QMap<QString, QList<QStringList>> expected;
    for (const LineCase &c : lineCases()) {
        if (!kinds.contains(c.sheet))
            continue;
        text += c.line + lineEnd;
        expected[c.sheet] << c.cells + QStringList{c.line};
        // True just once, after the first line written: one sheet with one row. The blank line
        // therefore stands between two real lines and must add neither a row nor a count.
        if (expected.size() == 1 && expected.first().size() == 1)
            text += lineEnd;
    }
    const QString source = path(QStringLiteral("结果.txt"));
    QVERIFY(writeBytes(source, encoded(text, encoding) + unfinished));
    const QString workbook = path(QStringLiteral("结果.xlsx"));

    ExportProgress progress;
    const ExportOutcome outcome = exportResultFile(source, workbook, progress);
    QCOMPARE(int(outcome.status), int(ExportOutcome::Status::Exported));
    // Counts the result lines alone, without headers, the blank line or the unfinished one: 18 for
    // all kinds, 4 + 2 = 6 for the row with mobile and region only.
    qint64 rows = 0;
    for (const QList<QStringList> &sheet : std::as_const(expected))
        rows += sheet.size();
    QCOMPARE(outcome.rows, rows);
    // A finished export must have reached the full thousand, since the progress shown in the
    // window is drawn from such values.
    QCOMPARE(progress.permille.load(), 1000);

    const QJsonObject book = readWorkbook(workbook);
    QStringList order;
    for (const QString &sheet : kSheetOrder)
        if (expected.contains(sheet))
            order << sheet;
    QCOMPARE(sheetNames(book), order);

    for (const QJsonValue &sheetValue : book.value(QStringLiteral("sheets")).toArray()) {
        const QJsonObject sheet = sheetValue.toObject();
        const QString name = sheet.value(QStringLiteral("name")).toString();
        const QStringList headers = kHeaders.value(name);
        const QList<QStringList> &want = expected[name];
        const QJsonArray got = sheet.value(QStringLiteral("rows")).toArray();
        // One more than the lines, for the header row.
        QCOMPARE(got.size(), want.size() + 1);
        // Freezing at A2 keeps row 1, the header, in view while the rows scroll.
        QCOMPARE(sheet.value(QStringLiteral("frozen")).toString(), QStringLiteral("A2"));
        // Works for up to 26 columns, as it yields a single letter. The card sheet has 10, so A +
        // 9 gives J, and with its 6 lines the filter must span A1:J7.
        const QString lastColumn = QString(QChar(char16_t(u'A' + headers.size() - 1)));
        QCOMPARE(sheet.value(QStringLiteral("filter")).toString(),
                 QStringLiteral("A1:") + lastColumn + QString::number(want.size() + 1));

        const QJsonArray headerRow = got.at(0).toArray();
        QCOMPARE(headerRow.size(), headers.size());
        // Starts with the header widths and is raised by each row below, so the width check covers
        // the header as well as the content.
        QList<int> widest;
        for (qsizetype c = 0; c < headers.size(); ++c) {
            QCOMPARE(cellValue(headerRow.at(c)), headers.at(c));
            QVERIFY(headerRow.at(c)[QStringLiteral("bold")].toBool());
            widest << shownWidth(headers.at(c));
        }
        // Rows in the file's order; every cell that holds something holds text, as text.
        for (qsizetype r = 0; r < want.size(); ++r) {
            const QJsonArray cells = got.at(r + 1).toArray();
            QCOMPARE(cells.size(), headers.size());
            for (qsizetype c = 0; c < headers.size(); ++c) {
                const QJsonValue cell = cells.at(c);
                QCOMPARE(cellValue(cell), want[r].at(c));
                if (!want[r].at(c).isEmpty()) {
                    // Type s and format @ together keep a spreadsheet from treating the text as a
                    // number, which would round a 19-digit card number and drop the zero of
                    // 010203. Empty cells are left out of this check.
                    QCOMPARE(cell[QStringLiteral("type")].toString(), QStringLiteral("s"));
                    QCOMPARE(cell[QStringLiteral("format")].toString(), QStringLiteral("@"));
                    QVERIFY(!cell[QStringLiteral("bold")].toBool());
                }
                widest[c] = std::max(widest[c], shownWidth(want[r].at(c)));
            }
        }
        // Each column as wide as its widest text, with a little air (and the header's filter
        // button), up to a limit.
        const QJsonArray widths = sheet.value(QStringLiteral("widths")).toArray();
        QCOMPARE(widths.size(), headers.size());
        for (qsizetype c = 0; c < headers.size(); ++c) {
            const double width = widths.at(c).toDouble();
            // The card number column needs 19 and may be 19 to 25 wide. The raw line of the first
            // card case is over 100 wide, so its column is held to 100 to 106.
            const int fit = std::min(widest[c], 100);
            QVERIFY2(width >= fit && width <= fit + 6,
                     qPrintable(QStringLiteral("%1 column %2: width %3 for text %4 wide")
                                    .arg(name, headers.at(c))
                                    .arg(width)
                                    .arg(widest[c])));
        }
    }
}

void tst_export::refusals_data()
{
    QTest::addColumn<QByteArray>("bytes");     // of the result file
    QTest::addColumn<QString>("workbookName"); // "" for the workbook beside it
    QTest::addColumn<QString>("message");      // %1 the result file, %2 the workbook
    // One good line, also put before the overlong line so that the refusal has to come after
    // something valid was read.
    const QByteArray good("13800138000-中国移动-广东-深圳\r\n");
    QTest::newRow("exported") << good << QString() << QStringLiteral("已导出 1 行到：%2");
    // The length is given because the NUL would otherwise end the array early: 11 digits, a dash,
    // the NUL, x, CR and LF make 16.
    QTest::newRow("NUL bytes") << QByteArray("13800138000-\0x\r\n", 16) << QString()
                               << QStringLiteral("无法导出，结果文件不是文本文件：%1");
    QTest::newRow("valid in no set tried") << QByteArray("13800138000-\xFF\xFF\r\n") << QString()
                                           << QStringLiteral("无法导出，结果文件的编码无法识别：%1");
    QTest::newRow("empty") << QByteArray() << QString() << QStringLiteral("结果文件中没有查询结果：%1");
    // Numbers without any dash look like the list of items to query, not like results. Taking that
    // file for a result file is refused instead of filling the sheet for other lines.
    QTest::newRow("items, no results") << QByteArray("13800138000\r\n13900139000\r\n") << QString()
                                       << QStringLiteral("结果文件中没有查询结果：%1");
    QTest::newRow("only a line still being written")
        << QByteArray("13800138000-中国移动") << QString() << QStringLiteral("结果文件中没有查询结果：%1");
    QTest::newRow("a line too long") << good + "13800138000-" + QByteArray(kMaxResultLineBytes, 'x') + "\r\n"
                                     << QString() << QStringLiteral("无法导出，结果文件第2行过长：%1");
    // Below a regular file nothing can be created, not even by root.
    QTest::newRow("workbook cannot be written")
        << good << QStringLiteral("结果.txt/工作簿.xlsx") << QStringLiteral("无法写入Excel工作簿：%2");
    // The dialog's answer is the source itself. The export has to notice this before it writes, as
    // the source is compared byte for byte afterwards.
    QTest::newRow("the result file itself")
        << good << QStringLiteral("结果.txt") << QStringLiteral("Excel工作簿不能替换结果文件本身：%2");
}

void tst_export::refusals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, workbookName);
    QFETCH(QString, message);
    const QString source = path(QStringLiteral("结果.txt"));
    QVERIFY(writeBytes(source, bytes));
    const QString workbook = path(workbookName.isEmpty() ? QStringLiteral("工作簿.xlsx") : workbookName);
    // A workbook there already stays as it was unless a new one replaces it whole.
    const QByteArray before("an earlier workbook");
    // Only for the default name. In the other two rows the path is either the source or lies below
    // a regular file, and writing there would spoil the source or fail.
    if (workbookName.isEmpty())
        QVERIFY(writeBytes(workbook, before));

    Script script;
    // A single answer is enough: Text4 names an existing file, so the save dialog is the only one
    // asked for.
    script.answers << workbook;
    script.install();
    frmquery window;
    control<QLineEdit>(window, "Text4")->setText(source);
    const QStringList shown = clickExport(window, script);

    // Replaced by name, not with arg(), which fills the lowest marker present: in a message
    // holding only %2 it would put the source where the workbook belongs.
    QCOMPARE(
        shown,
        QStringList{
            QString(message).replace(QStringLiteral("%1"), source).replace(QStringLiteral("%2"), workbook)});
    QCOMPARE(fileBytes(source), bytes); // never touched
    // The earlier workbook was plain text, so being readable with one sheet proves it was replaced
    // whole. After a refusal its bytes must be the same as before.
    if (message.startsWith(QStringLiteral("已导出")))
        QCOMPARE(sheetNames(readWorkbook(workbook)), QStringList{kMobile});
    else if (workbookName.isEmpty())
        QCOMPARE(fileBytes(workbook), before);
    // Two files at most, the result file and the workbook. Hidden files are counted too, so a
    // temporary file left beside the workbook is found.
    QVERIFY(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size() <= 2); // no leftovers
}

QStringList tst_export::clickExport(frmquery &window, Script &script)
{
    window.show();
    auto *button = control<QPushButton>(window, "Command7");
    // Messages shown before the click are not part of the answer.
    const qsizetype before = script.messages.size();
    QTest::mouseClick(button, Qt::LeftButton);
    // Busy until its message, then ready again; a refusal before the export comes at once.
    [&] {
        // The lambda is needed because the QTRY macros leave with a plain return on failure, which
        // this function can't do as it returns a list. A cancelled dialog or an early refusal
        // leaves the button enabled, and then nothing is waited for.
        if (!button->isEnabled())
            QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 30000);
    }();
    return script.messages.mid(before);
}

void tst_export::dialogs_data()
{
    QTest::addColumn<QString>("text4");       // "" / "missing" / "existing"
    // Markers, turned into paths by the test once the folder exists. An empty string cancels the
    // dialog.
    QTest::addColumn<QStringList>("answers"); // of the dialogs, in turn: "source", "workbook", ""
    QTest::addColumn<QStringList>("asked");   // "open" and "save", in turn
    QTest::addColumn<bool>("exported");
    QTest::newRow("Text4 names the file: only the save dialog")
        << "existing" << QStringList{"workbook"} << QStringList{"save"} << true;
    QTest::newRow("Text4 empty: the open dialog first")
        << "" << QStringList{"source", "workbook"} << QStringList{"open", "save"} << true;
    QTest::newRow("Text4 names no file yet: the open dialog first")
        << "missing" << QStringList{"source", "workbook"} << QStringList{"open", "save"} << true;
    QTest::newRow("open dialog cancelled") << "" << QStringList{""} << QStringList{"open"} << false;
    QTest::newRow("save dialog cancelled") << "existing" << QStringList{""} << QStringList{"save"} << false;
}

void tst_export::dialogs()
{
    QFETCH(QString, text4);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, asked);
    QFETCH(bool, exported);

    // The source lies in a subfolder and the workbook above it, so the folder proposed by the save
    // dialog can only match if it was taken from the source.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("子目录")));
    const QString source = path(QStringLiteral("子目录/查询结果_手机.txt"));
    QVERIFY(writeBytes(source, "13800138000-中国移动-广东-深圳\r\n13900139000-错误的用户\r\n"));
    const QString workbook = path(QStringLiteral("导出.xlsx"));
    const QString missing = path(QStringLiteral("子目录/还没有.txt"));

    Script script;
    for (const QString &a : answers)
        script.answers << (a == u"source" ? source : a == u"workbook" ? workbook : QString());
    script.install();
    frmquery window;
    control<QLineEdit>(window, "Text4")
        ->setText(text4 == u"existing"  ? source
                  : text4 == u"missing" ? missing
                                        : QString());
    const QStringList shown = clickExport(window, script);

    // The recorded requests show which dialogs were asked for and in which order, including that a
    // cancelled open dialog is not followed by a save dialog.
    QStringList kinds;
    for (const FileDialogRequest &r : std::as_const(script.dialogs))
        kinds << (r.save ? QStringLiteral("save") : QStringLiteral("open"));
    QCOMPARE(kinds, asked);
    for (const FileDialogRequest &r : std::as_const(script.dialogs)) {
        if (r.save) {
            QCOMPARE(r.title, QStringLiteral("导出Excel工作簿"));
            QCOMPARE(r.nameFilter, QStringLiteral("Excel 工作簿 (*.xlsx)"));
            QCOMPARE(r.initialName, QStringLiteral("查询结果_手机.xlsx"));
            QCOMPARE(r.defaultExtension, QStringLiteral("xlsx"));
            // Compared in canonical form, since the temporary folder may be reached through a
            // symbolic link and the same folder be spelt in two ways.
            QCOMPARE(QDir(r.initialFolder).canonicalPath(), QFileInfo(source).canonicalPath());
            QVERIFY(r.confirmOverwrite); // the dialog asks before a workbook is replaced
        } else {
            QCOMPARE(r.title, QStringLiteral("请选择要导出的结果文件"));
            QCOMPARE(r.nameFilter, QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
            QVERIFY(!r.confirmOverwrite);
            // Where Text4 points, when that folder is there.
            if (text4 == u"missing")
                QCOMPARE(QDir(r.initialFolder).canonicalPath(), QFileInfo(source).canonicalPath());
        }
    }
    if (exported) {
        // The failed lookup counts as a row like the successful one: both lines are exported, on
        // the same sheet.
        QCOMPARE(shown, QStringList{QStringLiteral("已导出 2 行到：") + workbook});
        QCOMPARE(sheetNames(readWorkbook(workbook)), QStringList{kMobile});
    } else {
        QCOMPARE(shown, QStringList());
        QVERIFY(!QFile::exists(workbook));
    }
    // Text4 is the batch's: the export leaves it as it was.
    QCOMPARE(control<QLineEdit>(window, "Text4")->text(), text4 == u"existing"  ? source
                                                          : text4 == u"missing" ? missing
                                                                                : QString());
}

void tst_export::throughQtsOwnDialog_data()
{
    QTest::addColumn<bool>("replace"); // the answer to the dialog's own question
    QTest::newRow("existing workbook replaced after 是") << true;
    QTest::newRow("existing workbook kept after 否") << false;
}

void tst_export::throughQtsOwnDialog()
{
    QFETCH(bool, replace);
    // The test finds and drives the dialog as a widget, which a native one is not. The attribute
    // stays set for the tests that follow in this process.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    const QString source = path(QStringLiteral("查询结果_ip.txt"));
    QVERIFY(writeBytes(source, "1.2.3.4-电信-北京-北京-朝阳\r\n"));
    const QString workbook = path(QStringLiteral("查询结果_ip.xlsx"));
    // It has the very name the dialog will propose, so accepting the proposal is bound to raise
    // the question about replacing.
    QVERIFY(writeBytes(workbook, "an earlier workbook"));
    QStringList messages;
    setMessageRecorder([&](const MessageCall &call) { messages << call.text; });

    // Answers the real dialog once it is up: takes the proposed name as it stands; answers the
    // dialog's question; after 否 the dialog is still up, and is cancelled.
    QString nameShown;
    QStringList filters;
    QStringList questions;
    bool cancelled = false;
    // The click below doesn't return while the dialog is open, so the answers must come from a
    // timer running in the dialog's own event loop.
    QTimer driver;
    driver.setInterval(50);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        // Checked first, because the question lies on top of the file dialog and is the active
        // modal widget while it is up.
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            questions << box->text();
            box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
            return;
        }
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog || !dialog->isVisible())
            return;
        // The file dialog is active again after a question was answered, so the answer was 否 and
        // the dialog waits for another name. Cancelling it ends the wait; accepting again would
        // ask the same question for ever.
        if (!questions.isEmpty()) {
            cancelled = true;
            dialog->reject();
            return;
        }
        if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            nameShown = edit->text();
        filters = dialog->nameFilters();
        // The Save button, once this timer's turn is over: the question it may ask needs the
        // timer again.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    driver.start();

    frmquery window;
    window.show();
    control<QLineEdit>(window, "Text4")->setText(source);
    QTest::mouseClick(control<QPushButton>(window, "Command7"), Qt::LeftButton);
    // Only this case ends with a message, which comes after the click has returned. In the other
    // one everything is over once the dialog is cancelled.
    if (replace)
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 30000);
    driver.stop();

    QCOMPARE(nameShown, QStringLiteral("查询结果_ip.xlsx"));
    QCOMPARE(filters, QStringList{QStringLiteral("Excel 工作簿 (*.xlsx)")});
    QCOMPARE(questions.size(), 1);
    QVERIFY2(questions.first().contains(QStringLiteral("查询结果_ip.xlsx")), qPrintable(questions.first()));
    if (replace) {
        QVERIFY(!cancelled);
        // section() takes what follows the first full-width colon, the path in the message. Both
        // sides are made canonical, as the dialog may spell the path differently from the test.
        QCOMPARE(QFileInfo(messages.first().section(u'：', 1)).canonicalFilePath(),
                 QFileInfo(workbook).canonicalFilePath());
        QVERIFY(messages.first().startsWith(QStringLiteral("已导出 1 行到：")));
        QCOMPARE(sheetNames(readWorkbook(workbook)), QStringList{kIp});
    } else {
        QVERIFY(cancelled);
        QCOMPARE(messages, QStringList());
        QCOMPARE(fileBytes(workbook), QByteArray("an earlier workbook"));
    }
}

void tst_export::progressOnTheBar()
{
    // Long enough to take several looks at its progress.
    QByteArray bytes;
    // Numbers run from 13800131000 to 13800139999 and then repeat every 9000 lines. The message
    // must still count 200000, so equal lines are not merged.
    for (int i = 0; i < 200000; ++i)
        bytes += "1380013" + QByteArray::number(1000 + i % 9000) + "-中国移动-广东-深圳\r\n";
    const QString source = path(QStringLiteral("长.txt"));
    QVERIFY(writeBytes(source, bytes));
    const QString workbook = path(QStringLiteral("长.xlsx"));

    Script script;
    script.answers << workbook;
    script.install();
    frmquery window;
    window.show();
    auto *bar = control<QProgressBar>(window, "ProgressBar1");
    // What an earlier run left on the bar.
    bar->setRange(0, 400);
    // Values unlike those of an export, so that the check at the end can tell a restored bar from
    // one left at full or reset.
    bar->setValue(400);
    bar->setFormat(QStringLiteral("400/400"));
    control<QLineEdit>(window, "Text4")->setText(source);
    auto *button = control<QPushButton>(window, "Command7");

    QStringList seen;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Keeps a text only when it differs from the last one, so two entries in the list mean the
        // bar really moved on.
        if (seen.isEmpty() || seen.last() != bar->text())
            seen << bar->text();
        // Until the message is recorded the button must stay disabled, otherwise a second export
        // could be started on top of the first.
        QVERIFY(!button->isEnabled() || !script.messages.isEmpty());
    });
    watch.start();
    QTest::mouseClick(button, Qt::LeftButton);
    // The click has returned while the export still runs: the window stays responsive, and the
    // timer above can watch it.
    QVERIFY(!button->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(script.messages.size(), 1, 60000);
    watch.stop();

    QCOMPARE(script.messages.first(), QStringLiteral("已导出 200000 行到：") + workbook);
    QVERIFY(button->isEnabled());
    QStringList progress = seen.filter(QStringLiteral("正在导出Excel："));
    QVERIFY2(progress.size() >= 2, qPrintable(seen.join(u'|')));
    // The bar shows what it showed before.
    QCOMPARE(bar->text(), QStringLiteral("400/400"));
    QCOMPARE(bar->value(), 400);
}

void tst_export::closingTheWindowEndsTheExport()
{
    QByteArray bytes;
    for (int i = 0; i < 200000; ++i)
        bytes += "1380013" + QByteArray::number(1000 + i % 9000) + "-中国移动-广东-深圳\r\n";
    const QString source = path(QStringLiteral("长.txt"));
    QVERIFY(writeBytes(source, bytes));
    const QString workbook = path(QStringLiteral("长.xlsx"));
    // Listed before and after and compared, instead of expecting none, because other processes may
    // have such folders in the shared temporary folder.
    const auto scratchFolders = [] {
        return QDir::temp().entryList({QStringLiteral("zelvar-export-*")}, QDir::Dirs);
    };
    const QStringList before = scratchFolders();

    Script script;
    script.answers << workbook;
    script.install();
    auto *window = new frmquery;
    // The window deletes itself when closed, so it is on the heap and must not be deleted here.
    // The button goes with it and is not used after the close.
    window->setAttribute(Qt::WA_DeleteOnClose);
    control<QLineEdit>(*window, "Text4")->setText(source);
    window->show();
    auto *button = control<QPushButton>(*window, "Command7");
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!button->isEnabled()); // under way
    // Becomes null when the window is destroyed. The deletion is deferred to the event loop, which
    // is why it is waited for and not checked right after close().
    QPointer<frmquery> gone(window);
    window->close();
    QTRY_VERIFY(gone.isNull());

    // Given up: no message, no workbook, nothing left in the temporary folder.
    QTest::qWait(200);
    // The wait before this gives a late message or a late write the time to show up; checking at
    // once could miss it.
    QCOMPARE(script.messages, QStringList());
    QVERIFY(!QFile::exists(workbook));
    QCOMPARE(scratchFolders(), before);
}

void tst_export::duringABatch()
{
    test::DataHome dataHome; // the run's stop records
    test::TestService service;
    QVERIFY(service.ok());
    QVERIFY(service.signIn());
    const QString source = path(QStringLiteral("结果.txt"));
    const QString workbook = path(QStringLiteral("结果.xlsx"));
    Script script;
    script.answers << workbook;
    script.install();
    setQuestionAnswerer([](const QString &) { return Answer::No; });
    // cleanup() doesn't reset this hook, so the guard does, also when a check fails and leaves the
    // test early. The window is declared later and is therefore gone before the guard runs.
    auto restore = qScopeGuard([] { setQuestionAnswerer({}); });

    frmquery window;
    window.show();
    const QStringList items{"13800138000", "13900139000", "13700137000", "13812345678"};
    control<QListWidget>(window, "List1")->addItems(items);
    control<QRadioButton>(window, "Option2")->setChecked(true);
    control<QLineEdit>(window, "Text4")->setText(source);
    control<QLineEdit>(window, "Text5")->setText(QStringLiteral("400"));

    // In the second pause, the export of what the file holds so far.
    int pauses = 0;
    int lastSerial = 0;
    QStringList linesAtExport;
    QTimer watcher;
    // Zero lets it run on every pass of the event loop, so it also looks during the pauses of the
    // run, while the click on Command5 is still being handled.
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        clswaitabletimer *current = currentWaitableTimer();
        // The same pause is seen on many passes. Its serial number tells it from the next one, so
        // each is counted once.
        if (!current || current->serial() == lastSerial)
            return;
        lastSerial = current->serial();
        if (++pauses == 2) {
            // Read before the click, so it is what the export finds. In the second pause two of
            // the four items are answered.
            linesAtExport = test::resultFileLines(source);
            QTest::mouseClick(control<QPushButton>(window, "Command7"), Qt::LeftButton);
        }
    });
    watcher.start();
    // Returns when the run is over, since the run waits in nested event loops. The export started
    // in its second pause runs alongside it.
    control<QPushButton>(window, "Command5")->click();
    watcher.stop();
    QTRY_COMPARE(script.messages.size(), 2);

    QCOMPARE(linesAtExport.size(), 2);
    // The order matters: the export reports while the run is still going, and the run's own
    // message comes last.
    QCOMPARE(script.messages,
             (QStringList{QStringLiteral("已导出 2 行到：") + workbook, QStringLiteral("本次批量查询结束")}));
    const QJsonObject book = readWorkbook(workbook);
    QCOMPARE(sheetNames(book), QStringList{kMobile});
    const QJsonArray rows = book[QStringLiteral("sheets")][0][QStringLiteral("rows")].toArray();
    // The header and the two lines written by then. Lines added by the run after the export began
    // its reading are not in it.
    QCOMPARE(rows.size(), 3);
    for (int r = 0; r < 2; ++r) {
        QCOMPARE(cellValue(rows.at(r + 1)[0]), items.at(r));
        // Column 5 is the last of the six mobile columns, the raw line.
        QCOMPARE(cellValue(rows.at(r + 1)[5]), linesAtExport.at(r));
    }
    // The run went on to its end, every line in its file, and the bar is the run's.
    QCOMPARE(test::resultFileLines(source).size(), items.size());
    QCOMPARE(control<QProgressBar>(window, "ProgressBar1")->value(), items.size());
}

// Windows and dialogs need a QApplication, so the variant without a GUI won't do here.
QTEST_MAIN(tst_export)
#include "tst_export.moc"
