// Tests of the diagnostic log: one line per event in local time with its offset, only the
// program's own categories, a single rotation at its size limit (and none past it when the
// rotation is blocked), a regular file of its own or no log, and no secret in what a sign-in
// leaves in it.
#include "lookup/LookupKind.h"
#include "service/DiagnosticLog.h"
#include "service/Exchange.h"
#include "signin/RememberedLogin.h"
#include "signin/SecretStore.h"
#include "signin/frmLogin.h"
#include "support/LocaleEnvironment.h"
#include "support/TestService.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace zelvar;

Q_LOGGING_CATEGORY(otherLog, "other.category")

namespace {

// A file that cannot be opened reads the same as an empty one, so a caller has to look for some
// expected text before it draws anything from what is absent.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDiagnosticLog : public QObject {
    Q_OBJECT

private slots:
    // Both generations of the log go first: a line left by the test before would change the line
    // count and the point of rotation. If a check fails here, QtTest skips the test function
    // itself.
    void init()
    {
        QVERIFY(m_dir.isValid());
        QFile::remove(logPath());
        QFile::remove(logPath() + ".1");
        QVERIFY(startDiagnosticLog(m_dir.path()));
    }
    // Runs after a failed test too. Several tests have stopped the log by then, so a second stop
    // in a row has to be harmless.
    void cleanup() { stopDiagnosticLog(); }

    void linePerEvent();
    void localTimeWithItsOffset_data();
    void localTimeWithItsOffset();
    void rotatesOnceAtTheLimit();
    void blockedRotationStopsTheGrowth();
    void onlyARegularFileOfItsOwn_data();
    void onlyARegularFileOfItsOwn();
    void programStartsPastALogFifo();
    void writtenInTheUsersCodePage();
    void folderFollowsXdgStateHome_data();
    void folderFollowsXdgStateHome();
    void signInLeavesNoSecret();

private:
    QString logPath() const { return m_dir.filePath(QStringLiteral("zelvar.log")); }
    // Made once with the test object and removed with it, so what a test leaves here is still
    // there for the next one unless init or the test deletes it.
    QTemporaryDir m_dir;
};

// Sends four messages while the log is open and one after it is closed; exactly two lines may come
// out.
void TestDiagnosticLog::linePerEvent()
{
    // The line end inside the text has to become a blank ("first second"), or one event would take
    // two lines and the count below would be off.
    qCInfo(exchangeLog) << "first\nsecond";
    qCInfo(batchLog).noquote() << "批量 run";
    // This one has to be dropped for its category, the next for its level.
    qCInfo(otherLog) << "not ours";
    qCDebug(signInLog) << "debug is not kept";
    stopDiagnosticLog();
    // With no log open, a message must neither reopen the file nor add to it; a third line would
    // show in the count.
    qCInfo(importLog) << "after the stop";

    const QList<QByteArray> lines = readAll(logPath()).split('\n');
    QCOMPARE(lines.size(), 3); // two lines and the empty text after the last line end
    QVERIFY(lines.last().isEmpty());
    // time, category, what happened
    const QRegularExpression shape(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\S* (zelvar\.[a-z]+) (.*)$)"));
    // The pattern takes any offset after the milliseconds; localTimeWithItsOffset checks that part
    // exactly.
    const QRegularExpressionMatch first = shape.match(QString::fromUtf8(lines[0]));
    QVERIFY2(first.hasMatch(), lines[0].constData());
    QCOMPARE(first.captured(1), QStringLiteral("zelvar.exchange"));
    QCOMPARE(first.captured(2), QStringLiteral("first second"));
    const QRegularExpressionMatch second = shape.match(QString::fromUtf8(lines[1]));
    QVERIFY2(second.hasMatch(), lines[1].constData());
    QCOMPARE(second.captured(1), QStringLiteral("zelvar.batch"));
    QCOMPARE(second.captured(2), QStringLiteral("批量 run"));
}

// Writes far more than one file may hold, then checks that two files remain, both within the limit
// and both made of whole lines.
void TestDiagnosticLog::rotatesOnceAtTheLimit()
{
    const QString filler(200, u'x');
    // A little over three times the limit: two rotations, of which only the last is kept.
    int written = 0;
    // Even with a one-digit number a line takes 251 bytes: 43 for time, offset and category, 207
    // for the text and one for the line end. Counting 230 therefore errs on the low side, and the
    // text surely passes three limits, so the .1 file has to be replaced and not just created.
    while (qint64(written) * 230 < 3 * kMaxDiagnosticLogBytes + 100000)
        qCInfo(batchLog).noquote() << "line" << ++written << filler;
    qCInfo(batchLog).noquote() << "the last line";

    // The log is still open here, so the checks below also need each line to have reached the file
    // by the time its logging call returns.
    const QFileInfo current(logPath());
    const QFileInfo older(logPath() + ".1");
    QVERIFY(current.exists());
    QVERIFY(older.exists());
    QVERIFY(!QFileInfo::exists(logPath() + ".2"));
    QVERIFY(current.size() <= kMaxDiagnosticLogBytes);
    QVERIFY(older.size() <= kMaxDiagnosticLogBytes);
    // A rotation comes when the next line no longer fits, so the older file may stop short by up
    // to one line of some 250 bytes; 1000 leaves room for that.
    QVERIFY(older.size() > kMaxDiagnosticLogBytes - 1000); // full when it was rotated
    QVERIFY(readAll(logPath()).endsWith("the last line\n"));
    // No line was cut in two at a rotation: each file starts with a whole line.
    QVERIFY(readAll(logPath()).startsWith("20"));
    // A line opens with its year, so these two digits mark a line start; the rest of a cut line
    // would most likely begin among the filler.
    QVERIFY(readAll(logPath() + ".1").startsWith("20"));
}

void TestDiagnosticLog::localTimeWithItsOffset_data()
{
    // POSIX zone rules, which need no time zone database: the sign is the other way round.
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("offset");
    QTest::newRow("China") << QByteArray("CST-8") << QStringLiteral("+08:00");
    // Half hours show whether the minutes of the offset are kept, here and, with a minus sign, in
    // the next row.
    QTest::newRow("half an hour east") << QByteArray("IST-5:30") << QStringLiteral("+05:30");
    QTest::newRow("west of UTC") << QByteArray("NST+3:30") << QStringLiteral("-03:30");
    // Zero has to be written out as +00:00; a plain Z would not match the pattern.
    QTest::newRow("UTC itself") << QByteArray("UTC0") << QStringLiteral("+00:00");
}

void TestDiagnosticLog::localTimeWithItsOffset()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, offset);
    // An unset TZ and an empty one both read back as empty bytes, yet they differ: unset means the
    // system's zone, empty means UTC. The flag lets the guard restore the right one.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const QByteArray previous = qgetenv("TZ");
    const auto restore = qScopeGuard([&] {
        if (hadZone)
            qputenv("TZ", previous);
        else
            qunsetenv("TZ");
        // The C library keeps the zone it has read, so after TZ changes it has to be told to read
        // it again, here and after the change below.
        tzset();
    });
    // init opened the log under the former zone, so the expected offset appears only if it is
    // worked out when the line is written.
    qputenv("TZ", zone);
    tzset();

    // Taken in UTC, which the zone change does not touch, so the two moments enclose the line
    // whatever the row.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    qCInfo(batchLog) << "a line";
    const QDateTime after = QDateTime::currentDateTimeUtc();
    stopDiagnosticLog();

    const QString line = QString::fromUtf8(readAll(logPath()));
    const QRegularExpression shape(
        QStringLiteral(R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})([+-]\d\d:\d\d) zelvar\.batch a line\n$)"));
    const QRegularExpressionMatch match = shape.match(line);
    QVERIFY2(match.hasMatch(), qPrintable(line));
    QCOMPARE(match.captured(2), offset);
    // The clock time and its offset name the moment of the line.
    const QDateTime stamped = QDateTime::fromString(match.captured(1) + match.captured(2), Qt::ISODateWithMs);
    QVERIFY(stamped.isValid());
    // QDateTime compares moments, not clock readings: 20:00:00.000+08:00 equals 12:00:00.000 UTC,
    // so a right clock with a wrong offset misses by hours. The millisecond on either side allows
    // for the stamp being cut to whole milliseconds.
    QVERIFY2(stamped >= before.addMSecs(-1) && stamped <= after.addMSecs(1),
             qPrintable(match.captured(0) + QStringLiteral(" / ") + before.toString(Qt::ISODateWithMs)));
}

// With no way to move the full log aside, two bad outcomes are possible: growing without end, or
// falling silent. The size check excludes the first, and the last line the second.
void TestDiagnosticLog::blockedRotationStopsTheGrowth()
{
    // A folder stands where the full log would go: it cannot be renamed, and must not grow.
    const QString older = logPath() + QStringLiteral(".1");
    // The folder inside keeps this one from being empty, so it can neither be replaced by a file
    // nor removed by a plain rmdir.
    QVERIFY(QDir().mkpath(older + QStringLiteral("/kept")));
    // init clears the .1 name with QFile::remove, which does not delete folders; left standing,
    // this one would block rotation in later tests as well.
    const auto removeFolder = qScopeGuard([&] { QDir(older).removeRecursively(); });
    const QString filler(200, u'x');
    int written = 0;
    while (qint64(written) * 230 < 3 * kMaxDiagnosticLogBytes)
        qCInfo(batchLog).noquote() << "line" << ++written << filler;
    qCInfo(batchLog).noquote() << "the last line";
    stopDiagnosticLog();

    QVERIFY(QFileInfo(older + QStringLiteral("/kept")).isDir()); // left as it was
    const QByteArray log = readAll(logPath());
    QVERIFY2(log.size() <= kMaxDiagnosticLogBytes, qPrintable(QString::number(log.size())));
    QVERIFY(log.endsWith("the last line\n"));
    // It says why it started again, on its first line.
    const QByteArray first = log.left(log.indexOf('\n'));
    // The log writes this line itself, under a category of its own. Finding it first shows that
    // the file was emptied before the writing went on.
    QVERIFY2(first.contains(" zelvar.log ") &&
                 first.contains("cannot be replaced: the log starts again here"),
             first.constData());
}

void TestDiagnosticLog::onlyARegularFileOfItsOwn_data()
{
    // The test picks its setup and its checks by parts of these texts: both links contain "link",
    // both FIFO rows start with "fifo". A reworded row has to keep that.
    QTest::addColumn<QString>("what");
    QTest::newRow("link to another file") << "link";
    // Opening such a link for writing would normally create its target, a file in a place the log
    // was never given.
    QTest::newRow("link to nothing yet") << "dangling link";
    // With a reader present, opening for writing succeeds at once, so it is the file's type that
    // has to be refused. Without one, a plain open would wait, which is the danger in the next
    // row.
    QTest::newRow("FIFO with a reader") << "fifo reader";
    QTest::newRow("FIFO without a reader") << "fifo";
    QTest::newRow("folder") << "folder";
}

// Puts something other than a regular file at the log's path, then checks three things: the start
// is refused, it returns promptly, and what stood there is left as it was.
void TestDiagnosticLog::onlyARegularFileOfItsOwn()
{
    QFETCH(QString, what);
    stopDiagnosticLog();
    // init's start created a regular file under this name, which has to go before anything else
    // can take its place.
    QVERIFY(QFile::remove(logPath()));
    const QByteArray name = QFile::encodeName(logPath());
    const QString target = m_dir.filePath(QStringLiteral("someone else's.txt"));
    QFile::remove(target);
    const QByteArray theirs = "not the program's\n";
    int reader = -1;
    std::atomic<bool> started = false;
    std::thread releaser;
    // Declared after the variables it uses, so it runs before they are destroyed. The flag comes
    // first, so that the thread leaves its loop soon, and the join has to follow, because
    // destroying a std::thread that is still joinable ends the program.
    const auto cleanUp = qScopeGuard([&] {
        started = true;
        if (releaser.joinable())
            releaser.join();
        if (reader >= 0)
            ::close(reader);
        // Of these two calls the first removes a link or FIFO and the second an empty folder; the
        // one that does not fit simply fails.
        QFile::remove(logPath());
        QDir().rmdir(logPath());
        QFile::remove(target);
    });
    if (what == u"link" || what == u"dangling link") {
        if (what == u"link") {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(theirs), qint64(theirs.size()));
        }
        QVERIFY(QFile::link(target, logPath()));
    } else if (what.startsWith(u"fifo")) {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        if (what == u"fifo reader") {
            // Without O_NONBLOCK this open would itself wait for a writer.
            reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
            QVERIFY(reader >= 0);
        } else {
            // Should the log open it and wait for a reader, one comes after a while, so the
            // test fails instead of hanging.
            releaser = std::thread([&started, name] {
                // Up to 300 steps of 10 ms, about 3 s. A log stuck in its open is let go only
                // then, well past the 1000 ms allowed below, so the failure is reported and not
                // lost in a hang.
                for (int i = 0; i < 300 && !started; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (started)
                    return;
                const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (fd >= 0)
                    ::close(fd);
            });
        }
    } else {
        QVERIFY(QDir().mkdir(logPath()));
    }

    QElapsedTimer clock;
    clock.start();
    const bool opened = startDiagnosticLog(m_dir.path());
    const qint64 took = clock.elapsed();
    // Set as soon as the start has returned, so that the helper thread ends within a step and
    // never opens the FIFO.
    started = true;
    qCInfo(batchLog) << "nowhere to go";
    stopDiagnosticLog();

    QVERIFY(!opened);
    QVERIFY2(took < 1000, qPrintable(QString::number(took))); // never waited for a reader
    const QFileInfo after(logPath());
    if (what.contains(u"link")) {
        // Still a link: the log must not have put a file of its own in its place either.
        QVERIFY(after.isSymLink());
        if (what == u"link")
            QCOMPARE(readAll(target), theirs);
        else
            QVERIFY(!QFileInfo::exists(target));
    } else if (what.startsWith(u"fifo")) {
        // QFileInfo has no direct question for a FIFO, so it is recognised as something that
        // exists but is neither file nor folder.
        QVERIFY(!after.isFile() && !after.isDir() && after.exists());
        if (reader >= 0) {
            char byte = 0;
            // On a non-blocking FIFO, 0 means no data and no writer left. A writer still holding
            // it open would give -1, and a written byte would give 1.
            QCOMPARE(::read(reader, &byte, 1), ssize_t(0)); // nothing was written into it
        }
    } else {
        QVERIFY(after.isDir());
    }
}

// The start cannot be watched from outside, so the removal of the stale record serves as the sign
// that the program got past opening its log.
void TestDiagnosticLog::programStartsPastALogFifo()
{
    // The real program with a FIFO for its zelvar.log: it passes its start (and drops a stale
    // batch record, its next step) as it does without a log.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString logFolder = dir.filePath(QStringLiteral("state/Zelvar"));
    QVERIFY(QDir().mkpath(logFolder));
    const QString log = logFolder + QStringLiteral("/zelvar.log");
    QCOMPARE(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
    const QString records = dir.filePath(QStringLiteral("data/Zelvar/batch-stops"));
    QVERIFY(QDir().mkpath(records));
    const QString stale = records + QStringLiteral("/0123.stop");
    {
        QFile file(stale);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("not a record") > 0);
    }

    QProcess program;
    // Copied from the test's own environment so the program finds its libraries, with the XDG
    // folders then moved into the temporary one, away from the user's own files.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(ZELVAR_PROGRAM), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    QElapsedTimer waited;
    waited.start();
    // Ends when the record is gone, after 20 s, or when the program exits. QTest::qWait runs the
    // event loop, which lets QProcess notice that exit.
    while (QFile::exists(stale) && waited.elapsed() < 20000 && program.state() == QProcess::Running)
        QTest::qWait(20);
    // Read before the kill, which would make the answer false in any case.
    const bool running = program.state() == QProcess::Running;
    program.kill();
    program.waitForFinished();

    QVERIFY2(running, program.readAll().constData());
    // A program stuck on the FIFO would still count as running, so this check is the one that
    // catches it.
    QVERIFY(!QFile::exists(stale));
}

void TestDiagnosticLog::writtenInTheUsersCodePage()
{
    // Like the result file: a user under a GB18030 locale reads the log in that set.
    test::LocaleEnvironment locale("zh_CN.GB18030", QStringLiteral("zh_CN"), QStringLiteral("GB18030"));
    if (!locale.ok())
        QSKIP(qPrintable(locale.why()));
    // init opened the log under the former locale; it is started again so that it opens under this
    // one.
    stopDiagnosticLog();
    QVERIFY(startDiagnosticLog(m_dir.path()));
    qCInfo(batchLog).noquote() << "批量 run";
    stopDiagnosticLog();

    const QByteArray bytes = readAll(logPath());
    // In GB18030 the two characters take two bytes each, c5 fa and c1 bf; in UTF-8 they would take
    // three each.
    QVERIFY2(bytes.endsWith(" zelvar.batch \xc5\xfa\xc1\xbf run\n"), bytes.constData());
}

// An empty cell stands for an unset variable. A relative path has to give the same folder as no
// variable at all.
void TestDiagnosticLog::folderFollowsXdgStateHome_data()
{
    QTest::addColumn<QByteArray>("stateHome");
    QTest::addColumn<QString>("folder");
    QTest::newRow("set") << QByteArray("/tmp/state") << QStringLiteral("/tmp/state/Zelvar");
    QTest::newRow("unset") << QByteArray() << QDir::homePath() + "/.local/state/Zelvar";
    QTest::newRow("relative is ignored") << QByteArray("state") << QDir::homePath() + "/.local/state/Zelvar";
}

void TestDiagnosticLog::folderFollowsXdgStateHome()
{
    QFETCH(QByteArray, stateHome);
    QFETCH(QString, folder);
    const QByteArray before = qgetenv("XDG_STATE_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    if (stateHome.isEmpty())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", stateHome);
    // Kept until the variable is restored: a failing QCOMPARE returns at once and would leave the
    // changed value to later tests.
    const QString got = diagnosticLogFolder();
    if (wasSet)
        qputenv("XDG_STATE_HOME", before);
    else
        qunsetenv("XDG_STATE_HOME");
    QCOMPARE(got, folder);
}

// Goes through a refusal, a sign-in, a balance request and a lookup with the real windows, then
// searches the log for what those steps handled.
void TestDiagnosticLog::signInLeavesNoSecret()
{
    test::TestService service;
    QVERIFY(service.ok());
    QTemporaryDir remembered;
    QVERIFY(remembered.isValid());
    // Keeps the sign-in window away from whatever login the user running the tests has remembered.
    setRememberedLoginFolderForTests(remembered.path());
    resetSecretStoreForTests();
    QStringList messages;
    setMessageRecorder([&messages](const MessageCall &call) { messages << call.text; });
    const auto restore = qScopeGuard([] { setMessageRecorder({}); });

    // A refused sign-in, then the right one, through the real window.
    const QString wrongPassword = QStringLiteral("Wr0ng-Secret-7731");
    QPointer<frmLogin> login = new frmLogin; // deletes itself when closed
    login->show();
    QVERIFY(QTest::qWaitForWindowExposed(login));
    login->findChild<QLineEdit *>(QStringLiteral("mobile"))->setText(test::TestService::demoMobile());
    auto *password = login->findChild<QLineEdit *>(QStringLiteral("txtpass"));
    auto *signIn = login->findChild<QPushButton *>(QStringLiteral("cmdOK"));
    password->setText(wrongPassword);
    QTest::mouseClick(signIn, Qt::LeftButton);
    // Checked right after the click, so the whole exchange has to be over when the click handler
    // returns. The count then stays at 1, as the accepted sign-in shows no message.
    QCOMPARE(messages.size(), 1);
    password->setText(test::TestService::demoPassword());
    QTest::mouseClick(signIn, Qt::LeftButton);
    QCOMPARE(messages.size(), 1);
    QPointer<frmquery> query = login->queryWindow();
    QVERIFY(query);
    // The session cookie the service handed out, as the next request carries it.
    QVERIFY(!GetBody(serviceUrl(QStringLiteral("/pcbatch/userinfo.php")), QStringLiteral("utf-8")).isEmpty());
    QString cookie;
    for (const auto &request : service.server().requests())
        for (const QString &value : request.cookies)
            cookie = value;
    // Any text contains the empty one, so an empty cookie would fail the search further down and
    // hide the real cause.
    QVERIFY(!cookie.isEmpty());
    // A lookup in the session: its body holds the item.
    const QString item = QStringLiteral("13912345678");
    QVERIFY(lookupItem(LookupKind::mob, item).isObject());
    query->close();
    // Deferred deletions wait for an event loop that this function does not return to. Sending
    // them here destroys such windows while the log is open, so what they write on the way out is
    // searched too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    stopDiagnosticLog();

    // A missing log would read as empty and pass the searches for secrets, so the lines that must
    // be there are checked first.
    const QString log = QString::fromUtf8(readAll(logPath()));
    // It says what happened...
    QVERIFY2(log.contains(QStringLiteral("zelvar.exchange POST /pcbatch/pclogin.php status 200")),
             qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("zelvar.signin sign-in refused:")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("zelvar.signin sign-in accepted")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral(" total ")), qPrintable(log));
    // ...and holds neither password, nor the form, nor the cookie.
    QVERIFY(!log.contains(wrongPassword));
    QVERIFY(!log.contains(test::TestService::demoPassword()));
    // Field names are searched for as well, since a password in encoded form could differ from its
    // plain text and slip past the two checks above.
    QVERIFY(!log.contains(QStringLiteral("pass=")));
    QVERIFY(!log.contains(QStringLiteral("user=")));
    QVERIFY(!log.contains(cookie));
    QVERIFY(!log.contains(QStringLiteral("PHPSESSID")));
    // The path of the lookup may be logged, but not the item it asked about.
    QVERIFY2(log.contains(QStringLiteral("zelvar.exchange POST /pcbatch/query_mob.php status 200")),
             qPrintable(log));
    QVERIFY(!log.contains(item));
    QVERIFY(!log.contains(QStringLiteral("mob=")));
}

// The windows need a QApplication, which QTEST_MAIN creates when the widgets module is in use. The
// .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestDiagnosticLog)
#include "tst_diagnostic_log.moc"
