// A batch run killed with SIGKILL: the result file holds only whole lines of answered items,
// and the record of where it stopped is whole and points at the first item not in the file.
#include "lookup/BatchStop.h"
#include "lookup/BatchStopAnchor.h"
#include "service/TextEncoding.h"
#include "standin/StandinServer.h"
#include "support/FillDisk.h"
#include "support/ResultFile.h"
#include "support/TestService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

using namespace zelvar;
using zelvar::standin::Fault;
using zelvar::test::fillDisk;
using zelvar::test::TestService;

namespace {

const QString kMobPath = QStringLiteral("/pcbatch/query_mob.php");
const QString kEarlier = QStringLiteral("上次的结果-不可丢失");
constexpr int kItems = 3000; // far more than any run below gets through before its kill

// Numbers of one block the stand-in answers alike, so every line is item + one suffix.
QString item(int i)
{
    return QStringLiteral("1380013%1").arg(i, 4, 10, QLatin1Char('0'));
}

QString expectedLine(int i)
{
    return item(i) + QStringLiteral("-移动-北京-北京");
}

// Where the record, moved on by the lines of its result file, says a run goes on; none when the
// file does not bear the record out.
std::optional<int> goesOnAt(const BatchStop &stop)
{
    const Journal journal = readJournal(
        stop, [](int i) { return item(i); }, systemCharset());
    if (journal.state != Journal::State::Kept)
        return std::nullopt;
    return journal.next;
}

bool writeText(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = QStringEncoder(QStringEncoder::System)(text);
    return file.write(bytes) == bytes.size() && file.flush();
}

// The distinct mobile numbers the stand-in was asked for, in the order first asked.
QStringList askedItems(standin::StandinServer &server)
{
    QStringList items;
    for (const standin::RecordedRequest &r : server.requests()) {
        const QString mob = r.form.value(QStringLiteral("mob"));
        if (r.path == kMobPath && !items.contains(mob))
            items << mob;
    }
    return items;
}

} // namespace

class tst_crash : public QObject {
    Q_OBJECT
private slots:
    void killedDuringRun_data();
    void killedDuringRun();
    void signalDuringRequest_data();
    void signalDuringRequest();
    void programAtSignInEndsOnSignal_data();
    void programAtSignInEndsOnSignal();
    void displayLostDuringASlowReply();
};

void tst_crash::killedDuringRun_data()
{
    QTest::addColumn<int>("killAfter");      // lookups received before the kill
    QTest::addColumn<bool>("replyWithheld"); // the last of them is not answered before the kill
    // After 5 lookups the records' folder turns read-only (a read-only file system over it: the
    // run's lock keeps the data folder's own mount from being made read-only) or the data
    // folder fills up, so the record cannot be saved any more; the kill comes 1.5 s later at
    // the earliest, past a save's due time.
    QTest::addColumn<QString>("dataFolder");

    for (const int n : {1, 7, 23, 61, 150})
        QTest::addRow("after %d requests", n) << n << false << QString();
    QTest::newRow("while a reply is awaited") << 20 << true << QString();
    QTest::newRow("data folder read-only") << 60 << false << QStringLiteral("read-only");
    QTest::newRow("data folder full") << 60 << false << QStringLiteral("full");
}

void tst_crash::killedDuringRun()
{
    QFETCH(int, killAfter);
    QFETCH(bool, replyWithheld);
    QFETCH(QString, dataFolder);

    TestService service;
    QVERIFY(service.ok());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString itemFile = dir.filePath(QStringLiteral("items.txt"));
    const QString resultFile = dir.filePath(QStringLiteral("结果.txt"));
    QString items;
    for (int i = 0; i < kItems; ++i)
        items += item(i) + QStringLiteral("\r\n");
    QVERIFY(writeText(itemFile, items));
    QVERIFY(writeText(resultFile, kEarlier + QStringLiteral("\r\n"))); // appended to, never cut
    if (replyWithheld) {
        Fault slow;
        slow.kind = Fault::Kind::Delay;
        slow.delayMs = 60000;
        slow.path = kMobPath;
        slow.skip = killAfter - 1;
        slow.count = 1;
        service.server().setFault(slow);
    }

    // The real batch run in a process of its own: real window, import, pause of 10 ms.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString dataHome = dir.filePath(QStringLiteral("data"));
    const QByteArray mountPoint = QFile::encodeName(dataHome);
    const QByteArray recordsPoint = QFile::encodeName(dataHome + QStringLiteral("/Zelvar/batch-stops"));
    bool mounted = false;
    bool recordsCovered = false;
    const auto unmount = qScopeGuard([&] {
        if (recordsCovered)
            ::umount2(recordsPoint.constData(), MNT_DETACH);
        if (mounted)
            ::umount2(mountPoint.constData(), MNT_DETACH);
    });
    if (!dataFolder.isEmpty()) {
        if (::geteuid() != 0)
            QSKIP("needs root to mount a small tmpfs as the data folder (CI runs as root)");
        QVERIFY(QDir().mkpath(dataHome));
        if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=256k") != 0)
            QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs: ") +
                             QString::fromLocal8Bit(std::strerror(errno))));
        mounted = true;
    }
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome); // its stop records go here
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral(ZELVAR_BATCH_CHILD),
                {service.origin(), QStringLiteral(ZELVAR_TEST_CERT_DIR "/ca.pem"), itemFile, resultFile,
                 QStringLiteral("10")});
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));

    QElapsedTimer waited;
    waited.start();
    bool ended = false; // by itself: then it was never killed in the middle of its run
    QElapsedTimer broken;
    while (
        (askedItems(service.server()).size() < killAfter || (broken.isValid() && broken.elapsed() < 1500)) &&
        waited.elapsed() < 120000) {
        if ((ended = child.waitForFinished(1)))
            break;
        if (!dataFolder.isEmpty() && !broken.isValid() && askedItems(service.server()).size() >= 5) {
            if (dataFolder == u"read-only") {
                QCOMPARE(::mount("tmpfs", recordsPoint.constData(), "tmpfs", MS_RDONLY, "size=16k"), 0);
                recordsCovered = true;
            } else
                QVERIFY(fillDisk(dataHome + QStringLiteral("/filler")));
            broken.start();
        }
    }
    child.kill(); // SIGKILL
    QVERIFY(child.waitForFinished(30000));
    const QByteArray output = child.readAll();
    QVERIFY2(!ended && child.exitStatus() == QProcess::CrashExit, output.constData());

    const QStringList asked = askedItems(service.server());
    QVERIFY2(asked.size() >= killAfter, output.constData());
    for (int i = 0; i < asked.size(); ++i)
        QCOMPARE(asked[i], item(i)); // strictly in list order

    QFile file(resultFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QStringDecoder(QStringDecoder::System)(file.readAll());
    QVERIFY2(text.endsWith(QStringLiteral("\r\n")), "the last line is partial");
    QStringList lines = text.split(QStringLiteral("\r\n"));
    lines.removeLast();
    QCOMPARE(lines.value(0), kEarlier);
    qInfo("%d lines, %d asked", int(lines.size()) - 1, int(asked.size()));
    if (recordsCovered) { // the record as the run last saved it, before its folder broke
        QCOMPARE(::umount2(recordsPoint.constData(), 0), 0);
        recordsCovered = false;
    }
    lines.removeFirst();

    // Whole lines, each the answer to one item asked, in order; at most the last answered
    // item (or the one still awaiting its reply) is missing.
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(lines[i], expectedLine(i));
    QVERIFY2(lines.size() <= asked.size(),
             qPrintable(QStringLiteral("%1 lines, %2 asked").arg(lines.size()).arg(asked.size())));
    if (replyWithheld)
        QCOMPARE(lines.size(), asked.size() - 1);
    else
        QVERIFY2(lines.size() >= asked.size() - 1,
                 qPrintable(QStringLiteral("%1 lines, %2 asked").arg(lines.size()).arg(asked.size())));

    // The record, moved on by the lines written after it was saved, names the first item
    // that is not in the file.
    const BatchStops stops(dataHome + QStringLiteral("/Zelvar/batch-stops"));
    const std::optional<BatchStop> stop = stops.read(resultFile);
    if (!stop) {
        QFile raw(stops.recordPath(resultFile));
        qInfo() << "record:" << raw.size()
                << (raw.open(QIODevice::ReadOnly) ? raw.readAll() : QByteArray("<none>"))
                << QDir(stops.folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    }
    QVERIFY2(stop, qPrintable(stops.recordPath(resultFile)));
    QCOMPARE(stop->kind, LookupKind::mob);
    QCOMPARE(stop->itemCount, kItems);
    QVERIFY(stop->next <= int(lines.size()) + 1);
    if (!dataFolder.isEmpty()) // the record stayed as it was before the folder broke
        QVERIFY2(stop->next <= 6, qPrintable(QStringLiteral("next %1").arg(stop->next)));
    QCOMPARE(goesOnAt(*stop), std::optional<int>(int(lines.size()) + 1));
}

namespace {

// A batch child over kItems items into resultFile, its records under dataHome.
void startBatchChild(QProcess &child, TestService &service, const QString &dir, const QString &dataHome)
{
    QString items;
    for (int i = 0; i < kItems; ++i)
        items += item(i) + QStringLiteral("\r\n");
    const QString itemFile = dir + QStringLiteral("/items.txt");
    const QString resultFile = dir + QStringLiteral("/结果.txt");
    if (!writeText(itemFile, items) || !writeText(resultFile, kEarlier + QStringLiteral("\r\n")))
        return;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral(ZELVAR_BATCH_CHILD),
                {service.origin(), QStringLiteral(ZELVAR_TEST_CERT_DIR "/ca.pem"), itemFile, resultFile,
                 QStringLiteral("10")});
}

// The lines the child added to the result file after the earlier one.
QStringList linesAdded(const QString &resultFile)
{
    QFile file(resultFile);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<unreadable>")};
    const QString text = QStringDecoder(QStringDecoder::System)(file.readAll());
    if (!text.endsWith(QStringLiteral("\r\n")))
        return {QStringLiteral("<last line without CR LF>")};
    QStringList lines = text.split(QStringLiteral("\r\n"));
    lines.removeLast();
    if (lines.value(0) != kEarlier)
        return {QStringLiteral("<earlier line lost>")};
    return lines.mid(1);
}

} // namespace

void tst_crash::signalDuringRequest_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("twice"); // a second signal while the answer is still awaited
    QTest::newRow("SIGTERM") << SIGTERM << false;
    QTest::newRow("SIGHUP") << SIGHUP << false;
    QTest::newRow("SIGINT") << SIGINT << false;
    QTest::newRow("SIGTERM twice") << SIGTERM << true;
}

void tst_crash::signalDuringRequest()
{
    QFETCH(int, signal);
    QFETCH(bool, twice);

    TestService service;
    QVERIFY(service.ok());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The third lookup is answered late: the signal comes while it is awaited.
    Fault slow;
    slow.kind = Fault::Kind::Delay;
    slow.delayMs = twice ? 60000 : 1500;
    slow.path = kMobPath;
    slow.skip = 2;
    slow.count = 1;
    service.server().setFault(slow);
    const QString dataHome = dir.filePath(QStringLiteral("data"));
    const QString resultFile = dir.filePath(QStringLiteral("结果.txt"));
    QProcess child;
    startBatchChild(child, service, dir.path(), dataHome);
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));

    QElapsedTimer waited;
    waited.start();
    while (askedItems(service.server()).size() < 3 && waited.elapsed() < 60000)
        QVERIFY2(!child.waitForFinished(1), child.readAll().constData());
    QCOMPARE(askedItems(service.server()).size(), 3);
    QVERIFY(::kill(pid_t(child.processId()), signal) == 0);
    if (twice) {
        QVERIFY(!child.waitForFinished(300)); // the first waits for the answer in flight
        QVERIFY(::kill(pid_t(child.processId()), signal) == 0);
    }
    QElapsedTimer ending;
    ending.start();
    QVERIFY(child.waitForFinished(20000));
    const QByteArray output = child.readAll();
    QTest::qWait(300); // a request sent after the signal would have arrived by now

    const BatchStops stops(dataHome + QStringLiteral("/Zelvar/batch-stops"));
    const std::optional<BatchStop> stop = stops.read(resultFile);
    QVERIFY2(stop, output.constData());
    QCOMPARE(askedItems(service.server()), (QStringList{item(0), item(1), item(2)})); // none after
    if (twice) {
        // Ended at once by the second, without the answer it was waiting for.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY2(ending.elapsed() < 10000, qPrintable(QString::number(ending.elapsed())));
        QCOMPARE(linesAdded(resultFile), (QStringList{expectedLine(0), expectedLine(1)}));
        QCOMPARE(goesOnAt(*stop), std::optional<int>(3));
        return;
    }
    // Ended as a close of the window ends it: the answer in flight is in the file, and the
    // record itself names the next item.
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, output.constData());
    QCOMPARE(linesAdded(resultFile), (QStringList{expectedLine(0), expectedLine(1), expectedLine(2)}));
    QCOMPARE(stop->next, 4);
    QCOMPARE(goesOnAt(*stop), std::optional<int>(4));
}

void tst_crash::programAtSignInEndsOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGINT") << SIGINT;
}

void tst_crash::programAtSignInEndsOnSignal()
{
    QFETCH(int, signal);

    // The real program, left at its sign-in window: the signal closes it like the user.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(ZELVAR_PROGRAM), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    QTest::qWait(1500); // its window is up and its handlers in place
    QCOMPARE(program.state(), QProcess::Running);
    QVERIFY(::kill(pid_t(program.processId()), signal) == 0);
    QVERIFY(program.waitForFinished(10000));
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, program.readAll().constData());
    QCOMPARE(program.exitCode(), 0);
}

void tst_crash::displayLostDuringASlowReply()
{
    // The batch child on a real X server (Qt's xcb platform), which is killed while the third
    // answer is awaited: Qt ends the program from its event loop ("The X11 connection broke"),
    // and the answer the service counted must still be in the file and the record.
    QProcess xvfb;
    xvfb.setProcessChannelMode(QProcess::SeparateChannels);
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp")});
    if (!xvfb.waitForStarted())
        QSKIP("Xvfb is not installed (scripts/install-deps.sh installs it)");
    const auto endXvfb = qScopeGuard([&] {
        xvfb.kill();
        xvfb.waitForFinished();
    });
    QByteArray display;
    QElapsedTimer waited;
    waited.start();
    // The server writes its display number once it is ready, which may take seconds on a busy
    // machine: a quiet 100 ms is no reason to give up.
    while (!display.endsWith('\n') && waited.elapsed() < 20000 && xvfb.state() == QProcess::Running) {
        xvfb.waitForReadyRead(100);
        display += xvfb.readAllStandardOutput();
    }
    display = display.trimmed();
    QVERIFY2(!display.isEmpty(), xvfb.readAllStandardError().constData());

    TestService service;
    QVERIFY(service.ok());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString dataHome = dir.filePath(QStringLiteral("data"));
    const QString itemFile = dir.filePath(QStringLiteral("items.txt"));
    const QString resultFile = dir.filePath(QStringLiteral("结果.txt"));
    constexpr int kCount = 6;
    QString items;
    for (int i = 0; i < kCount; ++i)
        items += item(i) + QStringLiteral("\r\n");
    QVERIFY(writeText(itemFile, items));
    Fault slow;
    slow.kind = Fault::Kind::Delay;
    slow.delayMs = 3000;
    slow.path = kMobPath;
    slow.skip = 2;
    slow.count = 1;
    service.server().setFault(slow);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(display));
    env.remove(QStringLiteral("XAUTHORITY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Ended by exit() from inside its event loop, the child tears nothing down: under the
    // sanitizers everything it holds (fontconfig's caches, Qt's windows) would count as leaked.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral(ZELVAR_BATCH_CHILD),
                {service.origin(), QStringLiteral(ZELVAR_TEST_CERT_DIR "/ca.pem"), itemFile, resultFile,
                 QStringLiteral("10")});
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    waited.restart();
    while (askedItems(service.server()).size() < 3 && waited.elapsed() < 60000)
        QVERIFY2(!child.waitForFinished(10), child.readAll().constData());
    QCOMPARE(askedItems(service.server()).size(), 3);
    QTest::qWait(300); // well inside the slow answer
    QCOMPARE(test::resultFileLines(resultFile).size(), 2);
    xvfb.kill(); // the display goes away
    QVERIFY(xvfb.waitForFinished());

    QVERIFY(child.waitForFinished(30000));
    const QByteArray output = child.readAll();
    QVERIFY2(output.contains("The X11 connection broke"), output.constData()); // ended by Qt, for that
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, output.constData());
    QTest::qWait(300); // a request sent after the display went would have arrived by now
    QCOMPARE(askedItems(service.server()), (QStringList{item(0), item(1), item(2)}));
    // The third answer is in the file, and the record itself (not only its journal) names item 4.
    QCOMPARE(test::resultFileLines(resultFile),
             (QStringList{expectedLine(0), expectedLine(1), expectedLine(2)}));
    const BatchStops stops(dataHome + QStringLiteral("/Zelvar/batch-stops"));
    const std::optional<BatchStop> stop = stops.read(resultFile);
    QVERIFY2(stop, output.constData());
    QCOMPARE(stop->next, 4);
    QCOMPARE(goesOnAt(*stop), std::optional<int>(4));

    // Started again (offscreen now) and gone on with: every item asked and answered once.
    QProcess again;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    again.setProcessEnvironment(env);
    again.setProcessChannelMode(QProcess::MergedChannels);
    again.start(QStringLiteral(ZELVAR_BATCH_CHILD),
                {service.origin(), QStringLiteral(ZELVAR_TEST_CERT_DIR "/ca.pem"), itemFile, resultFile,
                 QStringLiteral("10"), QStringLiteral("--answer"), QStringLiteral("yes")});
    QVERIFY(again.waitForFinished(60000));
    const QByteArray second = again.readAll();
    QVERIFY2(
        second.contains(QStringLiteral("question: 上次批量查询在第4个停止，是否从第4个继续？").toLocal8Bit()),
        second.constData());
    QVERIFY2(again.exitCode() == 0, second.constData());
    QStringList all;
    QStringList expected;
    for (int i = 0; i < kCount; ++i) {
        all << item(i);
        expected << expectedLine(i);
    }
    QStringList asked;
    for (const standin::RecordedRequest &r : service.server().requests())
        if (r.path == kMobPath)
            asked << r.form.value(QStringLiteral("mob"));
    QCOMPARE(asked, all); // each once, none twice
    QCOMPARE(test::resultFileLines(resultFile), expected);
}

QTEST_GUILESS_MAIN(tst_crash)
#include "tst_crash.moc"
