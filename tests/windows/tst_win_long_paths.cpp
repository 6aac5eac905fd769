// Paths of more than 260 characters under Windows: an import, a batch's result file and the
// record of where it stopped, through the program's own file functions (Windows' own file
// dialog does not offer such paths), against the stand-in outside the process.
#include "ExternalService.h"
#include "lookup/BatchStop.h"
#include "lookup/ItemFile.h"
#include "lookup/RegularFile.h"
#include "service/LongPath_win.h"
#include "window/FileDialog.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "support/Controls.h"

using namespace zelvar;
using test::control;
using test::ExternalService;

namespace {

// A path of 260 characters is already too long, as the terminating null has to fit in as well.
constexpr int kMaxPath = 260; // what the old Windows calls take without "\\?\"

// A folder below base whose path, in Windows' own form, is longer than kMaxPath; each name
// stays short enough for any file system.
QString longFolder(const QString &base, const QString &name)
{
    // Only the string is built here; the caller creates the folder. One level of a two-character
    // name adds 68 characters, so a base of 60 grows to 128, 196, 264 and 332. The loop goes 20
    // past the limit, so at 264 it still adds a level.
    QString path = QDir::fromNativeSeparators(base);
    for (int level = 1; path.size() <= kMaxPath + 20; ++level)
        path += QStringLiteral("/%1 第%2层 %3").arg(name).arg(level).arg(QString(60, u'x'));
    return path;
}

// A file that cannot be opened gives a marker text, so it never compares equal to an empty file
// and shows up plainly in a failed comparison.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// write() may only fill QFile's buffer, so the flush is part of the result: a disk error can show
// up there first.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

// Each test or data row works in a new temporary folder, with message boxes recorded instead of
// shown. The tests go from the path conversion alone, through single file functions, to a whole
// batch in the window and the stop records by themselves.
class tst_win_long_paths : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void longPathName_data();
    void longPathName();
    void fileFunctions();
    void batchStopsAndGoesOn();
    void stopRecords_data();
    void stopRecords();

private:
    QStringList messageTexts() const
    {
        QStringList texts;
        for (const MessageCall &call : m_messages)
            texts << call.text;
        return texts;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QList<MessageCall> m_messages;
};

void tst_win_long_paths::initTestCase()
{
    // A failure here keeps QtTest from running the tests at all, so missing variables give this
    // one message rather than a row of failed sign-ins.
    QVERIFY2(ExternalService::configured(),
             "ZELVAR_TEST_ORIGIN, ZELVAR_TEST_UNTRUSTED_ORIGIN and ZELVAR_TEST_CA_FILE must be set");
    // Batch stop records go to a throw-away folder, not the user's.
    QStandardPaths::setTestModeEnabled(true);
}

void tst_win_long_paths::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // One object serves all the tests, so messages of the previous one would otherwise be counted
    // again.
    m_messages.clear();
    setMessageRecorder([this](const MessageCall &call) { m_messages << call; });
    ExternalService::useForExchange();
}

// Runs after a failed test too. That matters because the handlers capture this object or local
// variables of a test by reference, and a failed check returns from the test early.
void tst_win_long_paths::cleanup()
{
    setMessageRecorder({});
    setQuestionAnswerer({});
    setFileDialogShower({});
    ExternalService::restoreExchange();
    m_dir.reset();
}

void tst_win_long_paths::longPathName_data()
{
    // Longer than the limit by itself, whatever stands around it. NTFS takes no name of more than
    // 255 characters, so these rows compare text and open nothing.
    const QString names = QString(280, u'x');
    // Windows does not resolve a relative path behind the "\\?\" prefix, so the expected text has
    // to start at the current folder.
    const QString here = QDir::toNativeSeparators(QDir::currentPath());
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("short: as it is") << "C:/Users/a/号码.txt"
                                     << "C:/Users/a/号码.txt";
    QTest::newRow("short and relative") << "号码.txt"
                                        << "号码.txt";
    // Well over the limit, yet unchanged: the device prefix already says how Windows is to read
    // the name.
    QTest::newRow("a device") << "\\\\.\\pipe\\" + names << "\\\\.\\pipe\\" + names;
    QTest::newRow("long") << "C:/Users/" + names + "/号码.txt"
                          << "\\\\?\\C:\\Users\\" + names + "\\号码.txt";
    // Behind the prefix "." and ".." are taken as plain names, so they must be gone before it is
    // added.
    QTest::newRow("long, backslashes, dot folders") << "C:\\Users\\.\\a\\..\\" + names + "\\号码.txt"
                                                    << "\\\\?\\C:\\Users\\" + names + "\\号码.txt";
    // The two leading backslashes give way to "UNC\"; the prefix put straight before them would
    // name no share.
    QTest::newRow("long, on a share") << "\\\\server\\share\\" + names + "\\号码.txt"
                                      << "\\\\?\\UNC\\server\\share\\" + names + "\\号码.txt";
    QTest::newRow("long, already in that form") << "\\\\?\\C:\\" + names << "\\\\?\\C:\\" + names;
    QTest::newRow("long and relative") << names + "/号码.txt"
                                       << "\\\\?\\" + here + "\\" + names + "\\号码.txt";
    // 259 characters and the end of the string are what MAX_PATH holds.
    const QString limit = QStringLiteral("C:/") + QString(259 - 3, u'y');
    QTest::newRow("259 characters") << limit << limit;
    // "C:/" and 256 letters made 259; one more letter makes 260, so the prefixed form carries 257
    // letters behind the drive.
    QTest::newRow("260 characters") << limit + u'y' << "\\\\?\\C:\\" + QString(257, u'y');
}

void tst_win_long_paths::longPathName()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // The namespace is needed: inside the class the plain name means this test method.
    QCOMPARE(zelvar::longPathName(path), expected);
}

void tst_win_long_paths::fileFunctions()
{
    const QString folder = longFolder(m_dir->path(), QStringLiteral("文件"));
    QVERIFY(QDir().mkpath(folder));
    const QString items = QDir::toNativeSeparators(folder + QStringLiteral("/号码.txt"));
    const QString result = QDir::toNativeSeparators(folder + QStringLiteral("/结果.txt"));
    // Guards the test itself: with a short path everything below would pass without touching the
    // long form.
    QVERIFY2(items.size() > kMaxPath, qPrintable(QString::number(items.size())));
    QVERIFY(writeAll(items, "13800138000\r\n110105\r\n"));

    const ItemFile read = readItemFile(items);
    QCOMPARE(read.status, ItemFile::Status::Read);
    QCOMPARE(read.items, QStringList({QStringLiteral("13800138000"), QStringLiteral("110105")}));
    // The file holds 21 bytes, well within the limit of 1024 passed here.
    QCOMPARE(readSmallRegularFile(items, 1024), std::optional<QByteArray>("13800138000\r\n110105\r\n"));

    QFile append;
    // The result file does not exist yet, so opening it for appending has to create it.
    QVERIFY(openRegularFileForAppend(append, result));
    QVERIFY(append.write("line\r\n") == 6);
    // Taken from the open handle, then compared with the identity found through the path: both
    // have to lead to the same file.
    const std::optional<FileIdentity> open = openFileIdentity(append);
    append.close();
    QVERIFY(open.has_value());
    QCOMPARE(pathFileIdentity(result), open);
    QCOMPARE(readAll(result), QByteArray("line\r\n"));
    // The folder's own path is no regular file.
    QVERIFY(!openRegularFileForAppend(append, QDir::toNativeSeparators(folder)));
    QCOMPARE(readSmallRegularFile(QDir::toNativeSeparators(folder), 1024), std::nullopt);
}

void tst_win_long_paths::batchStopsAndGoesOn()
{
    // The exchange was set up with an empty cookie store, so the sign-in comes before the window
    // asks for anything.
    QVERIFY(ExternalService::signIn().startsWith(QStringLiteral("LoginSuccess|")));
    const QString folder = longFolder(m_dir->path(), QStringLiteral("批量"));
    QVERIFY(QDir().mkpath(folder));
    const QString importPath = QDir::toNativeSeparators(folder + QStringLiteral("/行政区划.txt"));
    const QString resultPath = QDir::toNativeSeparators(folder + QStringLiteral("/结果.txt"));
    QVERIFY2(importPath.size() > kMaxPath && resultPath.size() > kMaxPath, qPrintable(importPath));
    QVERIFY(writeAll(importPath, "110105\r\n110101\r\n123456\r\n"));
    // Answers with forward slashes, while the window is expected to show and use Windows' own
    // form.
    setFileDialogShower([&](const FileDialogRequest &request) {
        return QDir::fromNativeSeparators(request.save ? resultPath : importPath);
    });
    QStringList questions;
    setQuestionAnswerer([&](const QString &text) {
        questions << text;
        return Answer::Yes;
    });

    frmquery window;
    window.show();
    control<QLineEdit>(window, "Text5")->setText(QStringLiteral("300"));
    control<QPushButton>(window, "Command3")->click();
    QCOMPARE(control<QLineEdit>(window, "Text4")->text(), resultPath);
    QCOMPARE(messageTexts().join(u" | "),
             QStringLiteral("当前程序判断是身份证行政区划查询 如判断有误请手动选择"));
    m_messages.clear();

    // Stopped in the pause after the first answer: the record of where it stopped is written.
    auto *log = control<QPlainTextEdit>(window, "Text1");
    auto *stop = control<QPushButton>(window, "Command6");
    // The first change of the log disconnects this again, so the second run is not stopped. The
    // click waits for a zero timer, letting the log's own change finish first.
    QMetaObject::Connection once = connect(log, &QPlainTextEdit::textChanged, stop, [&] {
        disconnect(once);
        QTimer::singleShot(0, stop, &QPushButton::click);
    });
    // The click returns when the batch has stopped; until then the window serves events, or the
    // timer above could not fire.
    control<QPushButton>(window, "Command5")->click();
    QCOMPARE(readAll(resultPath), QByteArray("110105-\xb1\xb1\xbe\xa9\xca\xd0\xb3\xaf\xd1\xf4\xc7\xf8\r\n"));
    QCOMPARE(messageTexts().join(u" | "), QStringLiteral("批量查询已在第2个停止"));
    const std::optional<BatchStop> record = BatchStops().read(resultPath);
    QVERIFY(record.has_value());
    // Counted from one: item 1 is done, so 2 is next, the same number as in the message.
    QCOMPARE(record->next, 2);

    // The next start reads it back and goes on with the second item.
    m_messages.clear();
    control<QPushButton>(window, "Command5")->click();
    QCOMPARE(questions, QStringList{QStringLiteral("上次批量查询在第2个停止，是否从第2个继续？")});
    const QList<QByteArray> lines = readAll(resultPath).split('\n');
    QCOMPARE(lines.size(), 4); // three lines and the empty rest after the last line end
    // The first line was written before the stop, so four parts also mean that the second run
    // appended instead of starting the file anew.
    QVERIFY2(lines[1].startsWith("110101-"), lines[1].constData());
    QVERIFY2(lines[2].startsWith("123456-"), lines[2].constData());
    QCOMPARE(messageTexts().join(u" | "), QStringLiteral("本次批量查询结束"));
    QCOMPARE(BatchStops().read(resultPath), std::nullopt); // the whole list is done
}

void tst_win_long_paths::stopRecords_data()
{
    QTest::addColumn<bool>("longRecordFolder");
    QTest::newRow("long result path") << false;
    QTest::newRow("long result path, long record folder") << true;
}

void tst_win_long_paths::stopRecords()
{
    QFETCH(bool, longRecordFolder);
    const QString resultFolder = longFolder(m_dir->path(), QStringLiteral("结果"));
    QVERIFY(QDir().mkpath(resultFolder));
    const QString resultPath = QDir::toNativeSeparators(resultFolder + QStringLiteral("/结果.txt"));
    const QByteArray line = "13800138000-x\r\n";
    QVERIFY(writeAll(resultPath, line));
    // Neither record folder has been created, so save() has to make it, at a long path in the
    // second row.
    const BatchStops stops(longRecordFolder ? longFolder(m_dir->path(), QStringLiteral("记录"))
                                            : m_dir->filePath(QStringLiteral("records")));
    QVERIFY(!longRecordFolder || stops.recordPath(resultPath).size() > kMaxPath);

    BatchStop stop;
    stop.resultPath = resultPath;
    stop.kind = LookupKind::mob;
    stop.itemCount = 3;
    // Filler of 64 characters: the record is only stored and read back here, with no list to
    // compare it to.
    stop.listDigest = QByteArray(64, 'a');
    stop.doneDigest = QByteArray(64, 'b');
    stop.next = 2;
    // The end of the finished line: 11 digits, "-x" and the line end make 15 bytes. The digest
    // below is taken over those same bytes.
    stop.anchor = line.size();
    stop.tailDigest = anchorTailDigest(line);
    QVERIFY(stops.save(stop));
    const std::optional<BatchStop> read = stops.read(resultPath);
    QVERIFY(read.has_value());
    QCOMPARE(QDir::toNativeSeparators(read->resultPath), resultPath);
    QCOMPARE(read->next, 2);
    QCOMPARE(read->anchor, 15);

    // Kept while its result file is there, dropped once it is gone.
    QCOMPARE(stops.dropStale(), 0);
    QVERIFY(stops.read(resultPath).has_value());
    QVERIFY(QFile::remove(resultPath));
    // The return value counts the records dropped: 0 while the result file was there, 1 now.
    QCOMPARE(stops.dropStale(), 1);
    QCOMPARE(stops.read(resultPath), std::nullopt);
}

QTEST_MAIN(tst_win_long_paths)
#include "tst_win_long_paths.moc"
