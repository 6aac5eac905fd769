// Stop records of batch runs: the record files themselves, and going on where a run stopped
// after the program was ended and started again.
#include "lookup/BatchStop.h"
#include "support/DataHome.h"
#include "support/ResultFile.h"
#include "support/TestService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelvar;
using zelvar::test::TestService;

namespace {

const QString kBenchMobile = QStringLiteral("13700137000"); // the account the batch child uses
const QString kMobPath = QStringLiteral("/pcbatch/query_mob.php");
// The four-item tests rest on this order: positions in a stop record count from 1, so "next 3"
// means kItems[2]. That item happens to equal kBenchMobile, but it is queried like the others.
const QStringList kItems{QStringLiteral("13800138000"), QStringLiteral("13900139000"),
                         QStringLiteral("13700137000"), QStringLiteral("13812345678")};

// Builds a record whose fields agree with one another: the list digest covers all four items, the
// done digest just those before position next. With next = 3 the loop adds items 0 and 1 to done,
// because i < 2 holds for those two. A test that damages one field can therefore blame that field
// alone for the rejection.
BatchStop sampleStop(const QString &resultPath, int next)
{
    ItemDigest list;
    ItemDigest done;
    for (int i = 0; i < kItems.size(); ++i) {
        list.add(kItems[i]);
        if (i < next - 1)
            done.add(kItems[i]);
    }
    BatchStop stop;
    stop.resultPath = resultPath;
    stop.kind = LookupKind::mob;
    stop.itemCount = int(kItems.size());
    stop.listDigest = list.hex();
    stop.doneDigest = done.hex();
    stop.next = next;
    stop.tailDigest = anchorTailDigest(QByteArray()); // anchored at the start of an empty file
    return stop;
}

// A file that cannot be opened gives the same empty array as an empty file, so callers that need
// the content check for something they expect to find in it.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole content. The byte count is compared and the buffer flushed before returning,
// because a write error that first showed up when the QFile was destroyed would not reach the
// caller.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
           file.flush();
}

bool touch(const QString &path)
{
    return writeBytes(path, QByteArray());
}

// Feeds the items to one ItemDigest one after the other, so both the order of the items and the
// borders between them can influence the result.
QString digestOf(const QStringList &items)
{
    ItemDigest digest;
    for (const QString &item : items)
        digest.add(item);
    return QString::fromLatin1(digest.hex());
}

// The mobile numbers the stand-in was asked for, in order.
QStringList asked(standin::StandinServer &server)
{
    QStringList items;
    for (const standin::RecordedRequest &r : server.requests())
        if (r.path == kMobPath)
            items << r.form.value(QStringLiteral("mob"));
    return items;
}

// A process environment whose data folder is dataHome.
QProcessEnvironment childEnvironment(const QString &dataHome)
{
    // Starts from the environment of the test itself, so library paths and the like still reach
    // the child, and then overrides two variables. The data folder decides which stop records a
    // child sees: two children share records exactly when they get the same dataHome.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// The batch child started over the items into the result file, its records under dataHome.
void startBatchChild(QProcess &child, TestService &service, const QString &dataHome, const QString &itemFile,
                     const QString &resultFile, const QString &pauseMs, const QString &answer)
{
    // Environment and channel mode have to be set before start(), since a running process no
    // longer picks them up. The function returns without waiting, so the caller must wait for the
    // start and keep the QProcess alive.
    child.setProcessEnvironment(childEnvironment(dataHome));
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The first five arguments are positional: service address, CA file, item file, result file,
    // pause in milliseconds. The named options follow them.
    child.start(QStringLiteral(ZELVAR_BATCH_CHILD),
                {service.origin(), QStringLiteral(ZELVAR_TEST_CERT_DIR "/ca.pem"), itemFile, resultFile,
                 pauseMs, QStringLiteral("--mobile"), kBenchMobile, QStringLiteral("--answer"), answer});
}

// One whole program run of the batch child: sign-in, import, a click on Command5, to the end.
QString runBatchChild(TestService &service, const QString &dataHome, const QString &itemFile,
                      const QString &resultFile, const QString &answer)
{
    QProcess child;
    child.setProcessEnvironment(childEnvironment(dataHome));
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral(ZELVAR_BATCH_CHILD),
                {service.origin(), QStringLiteral(ZELVAR_TEST_CERT_DIR "/ca.pem"), itemFile, resultFile,
                 QStringLiteral("10"), QStringLiteral("--mobile"), kBenchMobile, QStringLiteral("--answer"),
                 answer});
    // Both waits block without running this thread's event loop. A child that hangs is killed
    // after 120 seconds and waited for, so it does not outlive the test, and the marker text
    // returned then shows up in the output of the failing comparison.
    if (!child.waitForStarted() || !child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        return QStringLiteral("<the child did not finish>");
    }
    return QString::fromLocal8Bit(child.readAll());
}

// Picks the questions the child printed, one per line, in order. The prefix "question: " is ten
// characters long, hence mid(10). Output without such a line gives an empty list, which the tests
// use to show that nothing was asked.
QStringList questionsIn(const QString &output)
{
    QStringList questions;
    for (const QString &line : output.split(u'\n'))
        if (line.startsWith(QStringLiteral("question: ")))
            questions << line.mid(10);
    return questions;
}

} // namespace

class tst_resume : public QObject {
    Q_OBJECT
private slots:
    void recordRoundTrip_data();
    void recordRoundTrip();
    void recordIsPerResultFile();
    void damagedRecordsAreNoRecords_data();
    void damagedRecordsAreNoRecords();
    void rewriteReplacesTheRecordWhole();
    void unfinishedWriteLeavesThePreviousRecord();
    void digestTellsListsApart_data();
    void digestTellsListsApart();
    void dropStaleKeepsRecordsOfExistingFiles();
    void programStartDropsStaleRecords();
    void questionAfterTheProgramStartsAgain_data();
    void questionAfterTheProgramStartsAgain();
    void twoCopiesOnOneResultFile_data();
    void twoCopiesOnOneResultFile();
};

// The names are picked for what they could do to a record made of text lines. A raw line break
// would end the path's line early, and "a%2F" would come back as "a/" if the path were unescaped
// without having been escaped.
void tst_resume::recordRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("next");
    QTest::newRow("plain") << QStringLiteral("result.txt") << 2;
    QTest::newRow("Chinese and blanks") << QStringLiteral("查询 结果 (1).txt") << 3;
    QTest::newRow("percent and plus") << QStringLiteral("100%+a%2F.txt") << 4;
    QTest::newRow("line break in the name") << QStringLiteral("two\nlines\r.txt") << 2;
}

void tst_resume::recordRoundTrip()
{
    QFETCH(QString, name);
    QFETCH(int, next);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The subfolder does not exist yet when the test starts, so saving also has to work in a
    // folder that is new.
    const BatchStops stops(dir.filePath(QStringLiteral("stops")));
    const QString resultPath = dir.filePath(name);
    BatchStop stop = sampleStop(resultPath, next);
    // Differs from the mob that sampleStop sets, so the comparison below shows that the kind comes
    // from this record.
    stop.kind = LookupKind::uid;
    QVERIFY(stops.save(stop));

    const std::optional<BatchStop> read = stops.read(resultPath);
    // QVERIFY leaves the test function when it fails, so the optional is not dereferenced while
    // empty.
    QVERIFY(read);
    QCOMPARE(read->resultPath, resultPath);
    QCOMPARE(read->kind, LookupKind::uid);
    QCOMPARE(read->itemCount, stop.itemCount);
    QCOMPARE(read->listDigest, stop.listDigest);
    QCOMPARE(read->doneDigest, stop.doneDigest);
    QCOMPARE(read->next, next);
    // The record says where, never what.
    const QByteArray text = fileBytes(stops.recordPath(resultPath));
    for (const QString &item : kItems)
        QVERIFY(!text.contains(item.toUtf8()));
}

// Two result files get a record each, and saving a again must replace just a's. After the saves
// a:2, b:3, a:4 the folder holds two files, with a at 4 and b still at 3.
void tst_resume::recordIsPerResultFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const BatchStops stops(dir.filePath(QStringLiteral("stops")));
    const QString a = dir.filePath(QStringLiteral("a.txt"));
    const QString b = dir.filePath(QStringLiteral("b.txt"));
    QVERIFY(stops.save(sampleStop(a, 2)));
    QVERIFY(stops.save(sampleStop(b, 3)));
    QVERIFY(stops.save(sampleStop(a, 4))); // replaces a's, leaves b's

    QCOMPARE(stops.read(a)->next, 4);
    QCOMPARE(stops.read(b)->next, 3);
    QCOMPARE(QDir(stops.folder()).entryList(QDir::Files).size(), 2);
    // The same file named the way a relative path in Text4 would name it.
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const std::optional<BatchStop> relative = stops.read(QStringLiteral("b.txt"));
    // The working directory belongs to the whole process. It is put back before the next QVERIFY,
    // because a failure there would leave the function and the later tests would run in a folder
    // that is about to be deleted.
    QDir::setCurrent(cwd);
    QVERIFY(relative);
    QCOMPARE(relative->next, 3);

    stops.forget(a);
    QVERIFY(!stops.read(a));
    QVERIFY(stops.read(b));
}

// In each row "from" is text that a record saved with next = 3 contains, and "to" is what takes
// its place; an empty "to" cuts the record off at that spot. If the record format or sampleStop
// changes, these strings have to change with it.
void tst_resume::damagedRecordsAreNoRecords_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    // Each row damages a whole record in one way; none may come back as a record.
    QTest::newRow("cut after the digests") << QByteArray("next ") << QByteArray();
    QTest::newRow("cut before a line break") << QByteArray("\ndone ") << QByteArray();
    // Puts two more hex digits in front of the digest, so 64 become 66. Everything else in the
    // record still fits, which leaves the length as the reason to reject it.
    QTest::newRow("digest of another length") << QByteArray("list ") << QByteArray("list 00");
    // The list has four items, so position 9 lies outside it. The next row tests the other end:
    // positions count from 1, so 0 is no position either.
    QTest::newRow("next beyond the list") << QByteArray("next 3") << QByteArray("next 9");
    QTest::newRow("next zero") << QByteArray("next 3") << QByteArray("next 0");
    QTest::newRow("unknown kind") << QByteArray("kind mob") << QByteArray("kind fax");
    QTest::newRow("another header") << QByteArray("zelvar batch stop 3") << QByteArray("x");
    QTest::newRow("tail digest cut") << QByteArray("\ntail ") << QByteArray("\ntail 00");
    // The lines below the header are those of a current record; the version number in the header
    // alone must be enough to turn it down.
    QTest::newRow("a header of the past with today's lines")
        << QByteArray("zelvar batch stop 3") << QByteArray("zelvar batch stop 2");
    QTest::newRow("size not a number") << QByteArray("size 0") << QByteArray("size x");
    QTest::newRow("size below zero") << QByteArray("size 0") << QByteArray("size -1");
    QTest::newRow("empty") << QByteArray("zelvar") << QByteArray();
}

void tst_resume::damagedRecordsAreNoRecords()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const BatchStops stops(dir.path());
    const QString resultPath = dir.filePath(QStringLiteral("result.txt"));
    QVERIFY(stops.save(sampleStop(resultPath, 3)));
    const QString recordFile = stops.recordPath(resultPath);
    QByteArray text = fileBytes(recordFile);
    // Finds the first occurrence, and just that one is replaced. For "next 3" to "next 9" the text
    // before it, the new text and the remainder after six characters are joined again.
    const qsizetype at = text.indexOf(from);
    // A row whose text is not in the record would damage nothing, so it fails here and prints the
    // record it was looking in.
    QVERIFY2(at >= 0, text.constData());
    // An empty replacement cuts the record off there.
    text = to.isEmpty() ? text.left(at) : text.left(at) + to + text.mid(at + from.size());
    QVERIFY(writeBytes(recordFile, text));

    QVERIFY(!stops.read(resultPath));
}

void tst_resume::rewriteReplacesTheRecordWhole()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const BatchStops stops(dir.path());
    const QString resultPath = dir.filePath(QStringLiteral("result.txt"));
    QVERIFY(stops.save(sampleStop(resultPath, 2)));
    const QByteArray before = fileBytes(stops.recordPath(resultPath));

    // A reader that opened the record before it was rewritten keeps reading the old text
    // whole: the new text went to a file of its own that took the record's name, and the old
    // file was never written in place.
    QFile reader(stops.recordPath(resultPath));
    // The file is opened before the second save but read after it. The bytes compared below thus
    // come from the file as it is after the rewrite, not from something read in advance.
    QVERIFY(reader.open(QIODevice::ReadOnly));
    QVERIFY(stops.save(sampleStop(resultPath, 3)));
    QCOMPARE(reader.readAll(), before);
    QCOMPARE(stops.read(resultPath)->next, 3);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1); // no leftovers
}

void tst_resume::unfinishedWriteLeavesThePreviousRecord()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const BatchStops stops(dir.path());
    const QString resultPath = dir.filePath(QStringLiteral("result.txt"));
    // The result file has to exist, since dropStale removes records whose result file is gone and
    // the test expects it to remove nothing.
    QVERIFY(touch(resultPath));
    QVERIFY(stops.save(sampleStop(resultPath, 3)));
    const QString recordFile = stops.recordPath(resultPath);

    {
        // A writer that dies half way (it never commits) ...
        QSaveFile unfinished(recordFile);
        // QSaveFile writes to a temporary file and renames it in commit(). Leaving the block
        // without a commit discards that file, so the record under its real name keeps its
        // content.
        QVERIFY(unfinished.open(QIODevice::WriteOnly));
        unfinished.write("zelvar batch stop 3\npath ");
    }
    // ... and a temporary file that a power cut left beside the record.
    QVERIFY(writeBytes(recordFile + QStringLiteral(".Ab12Cd"), "zelvar batch stop 3\npa"));

    const std::optional<BatchStop> read = stops.read(resultPath);
    QVERIFY(read);
    QCOMPARE(read->next, 3);
    // Zero means that neither the good record nor the leftover with the longer name was counted as
    // dropped.
    QCOMPARE(stops.dropStale(), 0);
    QVERIFY(stops.read(resultPath));
}

// Several pairs would be the same if the items were simply strung together: "ab","c" and "a","bc"
// both give "abc". The row with "1:a" covers an item that itself looks like a length followed by
// text, and the last row shows that a trailing blank counts.
void tst_resume::digestTellsListsApart_data()
{
    QTest::addColumn<QStringList>("a");
    QTest::addColumn<QStringList>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("equal lists") << QStringList{"1", "22"} << QStringList{"1", "22"} << true;
    QTest::newRow("split elsewhere") << QStringList{"ab", "c"} << QStringList{"a", "bc"} << false;
    QTest::newRow("joined") << QStringList{"ab"} << QStringList{"a", "b"} << false;
    QTest::newRow("empty item moved") << QStringList{"", "a"} << QStringList{"a", ""} << false;
    QTest::newRow("one empty item more") << QStringList{"a"} << QStringList{"a", ""} << false;
    QTest::newRow("order") << QStringList{"1", "2"} << QStringList{"2", "1"} << false;
    QTest::newRow("length digits look alike") << QStringList{"1:a"} << QStringList{"1", "a"} << false;
    QTest::newRow("Chinese") << QStringList{"北京"} << QStringList{"北京 "} << false;
}

void tst_resume::digestTellsListsApart()
{
    QFETCH(QStringList, a);
    QFETCH(QStringList, b);
    QFETCH(bool, same);
    QCOMPARE(digestOf(a) == digestOf(b), same);
    // 64 hex digits stand for 32 bytes, whatever the length of the list.
    QCOMPARE(digestOf(a).size(), 64);
}

// Three files lie in the folder when dropStale runs: the record of a file that exists, the record
// of one that was removed, and a .stop file that is no record. The last two must go, which gives
// the count of 2.
void tst_resume::dropStaleKeepsRecordsOfExistingFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const BatchStops stops(dir.filePath(QStringLiteral("stops")));
    const QString kept = dir.filePath(QStringLiteral("kept.txt"));
    const QString gone = dir.filePath(QStringLiteral("gone.txt"));
    QVERIFY(touch(kept));
    QVERIFY(touch(gone));
    QVERIFY(stops.save(sampleStop(kept, 2)));
    QVERIFY(stops.save(sampleStop(gone, 3)));
    // Written after the saves, because by then the records folder exists.
    QVERIFY(writeBytes(stops.folder() + QStringLiteral("/0123.stop"), "not a record"));
    QVERIFY(QFile::remove(gone));

    QCOMPARE(stops.dropStale(), 2);
    QVERIFY(stops.read(kept));
    QCOMPARE(QDir(stops.folder()).entryList(QDir::Files),
             QStringList{QFileInfo(stops.recordPath(kept)).fileName()});
}

void tst_resume::programStartDropsStaleRecords()
{
    // The real program, started with a data folder of its own; it is left at its sign-in
    // window and ended by the test.
    test::DataHome home;
    QVERIFY(home.ok());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // This is where the program looks for its records when XDG_DATA_HOME is home.path(); both
    // sides must name the same folder or the program finds nothing to drop.
    const BatchStops stops(home.path() + QStringLiteral("/Zelvar/batch-stops"));
    const QString kept = dir.filePath(QStringLiteral("kept.txt"));
    const QString gone = dir.filePath(QStringLiteral("gone.txt"));
    QVERIFY(touch(kept));
    QVERIFY(stops.save(sampleStop(kept, 2)));
    QVERIFY(stops.save(sampleStop(gone, 3)));
    const QString goneRecord = stops.recordPath(gone);
    // Without this check the test could pass because the record had never been written, rather
    // than because the program removed it.
    QVERIFY(QFile::exists(goneRecord));

    QProcess program;
    program.setProcessEnvironment(childEnvironment(home.path()));
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(ZELVAR_PROGRAM), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    QElapsedTimer waited;
    waited.start();
    // Ends as soon as the record is gone, the program has ended or 30 seconds have passed. qWait
    // runs the event loop, which also keeps program.state() up to date.
    while (QFile::exists(goneRecord) && waited.elapsed() < 30000 && program.state() == QProcess::Running)
        QTest::qWait(20);
    // Noted before the kill, since afterwards the state would say nothing about whether the
    // program had stayed open by itself.
    const bool running = program.state() == QProcess::Running;
    program.kill();
    program.waitForFinished();

    QVERIFY2(running, program.readAll().constData()); // it was still at its first window
    QVERIFY(!QFile::exists(goneRecord));
    QVERIFY(stops.read(kept));
}

// The third row answers yes as well, but with another data folder there is no record to find, so
// the test expects no question and a run from the first item.
void tst_resume::questionAfterTheProgramStartsAgain_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("sameDataFolder");
    QTest::newRow("是") << QStringLiteral("yes") << true;
    QTest::newRow("否") << QStringLiteral("no") << true;
    QTest::newRow("another user's data folder") << QStringLiteral("yes") << false;
}

void tst_resume::questionAfterTheProgramStartsAgain()
{
    QFETCH(QString, answer);
    QFETCH(bool, sameDataFolder);

    TestService service;
    QVERIFY(service.ok());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString otherHome = dir.filePath(QStringLiteral("other home"));
    const QString itemFile = dir.filePath(QStringLiteral("items.txt"));
    const QString resultFile = dir.filePath(QStringLiteral("结果.txt"));
    QVERIFY(writeBytes(itemFile, QStringEncoder(QStringEncoder::System)(kItems.join(QStringLiteral("\r\n")) +
                                                                        QStringLiteral("\r\n"))));

    // The first program run stops at item 3: the account runs out of points.
    service.server().setPoints(kBenchMobile, 2);
    const QString first = runBatchChild(service, home, itemFile, resultFile, QStringLiteral("no"));
    QCOMPARE(questionsIn(first), QStringList{});
    QCOMPARE(asked(service.server()), kItems.mid(0, 3));
    const QStringList stopped = test::resultFileLines(resultFile);
    QCOMPARE(stopped.size(), 3);
    QCOMPARE(stopped[2], kItems[2] + QStringLiteral("-当前用户剩余查询次数为0"));

    // Points bought; the program started again, the same file imported into the same result.
    service.server().setPoints(kBenchMobile, 1000);
    // From here on asked() reports just the second run.
    service.server().clearRequests();
    const QString second =
        runBatchChild(service, sameDataFolder ? home : otherHome, itemFile, resultFile, answer);

    const bool goesOn = sameDataFolder && answer == u"yes";
    QCOMPARE(questionsIn(second),
             sameDataFolder ? QStringList{QStringLiteral("上次批量查询在第3个停止，是否从第3个继续？")}
                            : QStringList{});
    // Going on sends items 3 and 4, so the file ends with 3 + 2 = 5 lines; starting over sends
    // four and ends with 7. The first three lines stay as they were in both cases, because new
    // lines are appended, and item 3 therefore appears once with the refusal and once with its
    // answer.
    const QStringList sent = goesOn ? kItems.mid(2) : kItems;
    QCOMPARE(asked(service.server()), sent);
    const QStringList lines = test::resultFileLines(resultFile);
    QCOMPARE(lines.size(), 3 + sent.size());
    QCOMPARE(lines.mid(0, 3), stopped);
    for (int i = 0; i < sent.size(); ++i)
        QVERIFY2(lines[3 + i].startsWith(sent[i] + u'-') && !lines[3 + i].contains(u"剩余查询次数"),
                 qPrintable(lines[3 + i]));
}

void tst_resume::twoCopiesOnOneResultFile_data()
{
    QTest::addColumn<bool>("killFirst"); // with kill -9 in a pause, after the second was refused
    QTest::newRow("the first runs to its end") << false;
    QTest::newRow("the first killed, a third start goes on") << true;
}

void tst_resume::twoCopiesOnOneResultFile()
{
    QFETCH(bool, killFirst);

    // Two copies of the program, one data folder, the same list into the same result file: the
    // second starts while the first waits for a slow answer, and starts nothing.
    TestService service;
    QVERIFY(service.ok());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString itemFile = dir.filePath(QStringLiteral("items.txt"));
    const QString resultFile = dir.filePath(QStringLiteral("结果.txt"));
    QStringList items;
    // Two digits padded with zeros complete the number: i = 0 gives 13800138000 and i = 11 gives
    // 13800138011, so the twelve items are distinct and can be told apart in the requests.
    for (int i = 0; i < 12; ++i)
        items << QStringLiteral("138001380%1").arg(i, 2, 10, QLatin1Char('0'));
    QVERIFY(writeBytes(itemFile, items.join(QStringLiteral("\r\n")).toUtf8() + "\r\n"));
    standin::Fault slow; // the third answer comes late
    slow.kind = standin::Fault::Kind::Delay;
    slow.delayMs = 2000;
    slow.path = kMobPath;
    // Lets two queries pass and delays one. The first copy is thus held in its third query for two
    // seconds, which is the time the second copy has to start in.
    slow.skip = 2;
    slow.count = 1;
    service.server().setFault(slow);

    QProcess first;
    QProcess second;
    // A failing QVERIFY returns from the function at once. The guard is declared after both
    // processes, so it runs before they are destroyed and neither child is left running.
    const auto end = qScopeGuard([&] {
        for (QProcess *p : {&first, &second}) {
            p->kill();
            p->waitForFinished();
        }
    });
    // A long pause after the third item, in which the first may be killed with nothing in flight.
    startBatchChild(first, service, home, itemFile, resultFile,
                    killFirst ? QStringLiteral("3000") : QStringLiteral("10"), QStringLiteral("yes"));
    QVERIFY2(first.waitForStarted(), qPrintable(first.errorString()));
    QElapsedTimer waited;
    waited.start();
    // The wait of 10 ms also serves as the pause between two looks. If it reports that the child
    // has finished, the child ended too early and its output is shown.
    while (asked(service.server()).size() < 3 && waited.elapsed() < 30000)
        QVERIFY2(!first.waitForFinished(10), first.readAll().constData());
    QCOMPARE(asked(service.server()).size(), 3);

    startBatchChild(second, service, home, itemFile, resultFile, QStringLiteral("10"), QStringLiteral("yes"));
    QVERIFY(second.waitForFinished(60000));
    const QString refused = QString::fromLocal8Bit(second.readAll());
    QVERIFY2(refused.contains(QStringLiteral("message: 该结果文件正在被另一个批量查询使用：") + resultFile),
             qPrintable(refused));
    QCOMPARE(questionsIn(refused), QStringList{}); // not asked to go on from the first's live record
    QCOMPARE(asked(service.server()).size(), 3);   // and nothing sent
    // Being refused must not disturb the copy that holds the result file.
    QCOMPARE(first.state(), QProcess::Running);

    if (killFirst) {
        // In the pause after the third answer: its line is in the file, nothing is out.
        while (test::resultFileLines(resultFile).size() < 3 && waited.elapsed() < 30000)
            QVERIFY2(!first.waitForFinished(10), first.readAll().constData());
        // Gives the first copy time to complete what follows the writing of the line. The 200 ms
        // lie well within its pause of 3000 ms, so the fourth query is not yet sent, which the
        // count after the kill confirms.
        QTest::qWait(200);
        first.kill(); // SIGKILL: its lock is left behind, held by no one
        QVERIFY(first.waitForFinished());
        QCOMPARE(asked(service.server()).size(), 3);
        const QString third = runBatchChild(service, home, itemFile, resultFile, QStringLiteral("yes"));
        // Three items are done, so the record left by the killed copy points to the fourth. The
        // lock it left behind must not stop the third start from taking the file.
        QCOMPARE(questionsIn(third),
                 QStringList{QStringLiteral("上次批量查询在第4个停止，是否从第4个继续？")});
        QVERIFY2(third.contains(QStringLiteral("message: 本次批量查询结束")), qPrintable(third));
    } else {
        QVERIFY(first.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(first.readAll());
        QVERIFY2(first.exitCode() == 0, qPrintable(output));
    }

    // Each item asked once and answered once, in list order: nothing paid twice, nothing skipped.
    QCOMPARE(asked(service.server()), items);
    const QStringList lines = test::resultFileLines(resultFile);
    QCOMPARE(lines.size(), items.size());
    for (int i = 0; i < items.size(); ++i)
        QVERIFY2(lines[i].startsWith(items[i] + u'-'), qPrintable(lines[i]));
}

// The test process itself opens no window, so a QCoreApplication is enough; windows belong to the
// child processes.
QTEST_GUILESS_MAIN(tst_resume)
#include "tst_resume.moc"
