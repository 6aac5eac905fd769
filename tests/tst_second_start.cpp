// A second start of the real program while one runs: the running copy's window comes to the
// front and the second start ends, unless the first does not answer or is another user's (here:
// has another data folder); a copy that is gone leaves nothing in the way.
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

// The name the copies with this data folder meet by, as /proc/net/unix shows an abstract one.
QByteArray meetingName(const QString &dataHome)
{
    const QString folder = QDir(dataHome + QStringLiteral("/Zelvar")).absolutePath();
    return "@zelvar-" +
           QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
}

bool listening(const QByteArray &name)
{
    QFile sockets(QStringLiteral("/proc/net/unix"));
    if (!sockets.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : sockets.readAll().split('\n'))
        if (line.endsWith(' ' + name))
            return true;
    return false;
}

// The program with a data folder and a state folder (its log) of its own in dir.
void start(QProcess &program, const QString &dir, const QString &dataHome)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir + QStringLiteral("/state"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(ZELVAR_PROGRAM), {});
}

bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

} // namespace

class tst_second_start : public QObject {
    Q_OBJECT
private slots:
    void secondStart_data();
    void secondStart();
};

void tst_second_start::secondStart_data()
{
    QTest::addColumn<QString>("first");   // what the first copy does when the second starts
    QTest::addColumn<bool>("handedOver"); // the second ends at once, the first's window raised
    QTest::newRow("the first at its sign-in window") << "runs" << true;
    QTest::newRow("the first hangs") << "stopped" << false;
    QTest::newRow("the first has another data folder") << "other folder" << false;
    QTest::newRow("the first was killed") << "killed" << false;
}

void tst_second_start::secondStart()
{
    QFETCH(QString, first);
    QFETCH(bool, handedOver);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString dataHome = dir.filePath(QStringLiteral("data"));
    QProcess one;
    QProcess two;
    const auto end = qScopeGuard([&] {
        for (QProcess *p : {&one, &two}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            ::kill(pid_t(p->processId()), SIGCONT);
            p->kill();
            p->waitForFinished();
        }
    });
    start(one, dir.path(), dataHome);
    QVERIFY2(one.waitForStarted(), qPrintable(one.errorString()));
    QVERIFY2(waitUntil([&] { return listening(meetingName(dataHome)); }, 20000), one.readAll().constData());
    if (first == u"stopped") {
        QCOMPARE(::kill(pid_t(one.processId()), SIGSTOP), 0);
    } else if (first == u"killed") {
        one.kill();
        QVERIFY(one.waitForFinished());
    }

    start(two, dir.path(), first == u"other folder" ? dir.filePath(QStringLiteral("other data")) : dataHome);
    QVERIFY2(two.waitForStarted(), qPrintable(two.errorString()));
    if (handedOver) {
        QVERIFY2(two.waitForFinished(10000), "the second start opened a window of its own");
        QCOMPARE(two.exitStatus(), QProcess::NormalExit);
        QCOMPARE(two.exitCode(), 0);
        QCOMPARE(one.state(), QProcess::Running);
        QFile log(dir.filePath(QStringLiteral("state/Zelvar/zelvar.log")));
        QVERIFY(waitUntil([&] { return log.size() > 0; }, 5000));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QVERIFY2(text.contains(
                     " zelvar.start a second start of the program brought zelvar::frmLogin to the front"),
                 text.constData());
        return;
    }
    // The second start goes on to a sign-in window of its own and stays.
    QVERIFY2(!two.waitForFinished(6000),
             qPrintable(QStringLiteral("the second start ended (status %1, code %2): %3")
                            .arg(int(two.exitStatus()))
                            .arg(two.exitCode())
                            .arg(QString::fromUtf8(two.readAll()))));
    QCOMPARE(two.state(), QProcess::Running);
    if (first == u"killed") // the name the first had is the second's now
        QVERIFY(waitUntil([&] { return listening(meetingName(dataHome)); }, 5000));
}

QTEST_GUILESS_MAIN(tst_second_start)
#include "tst_second_start.moc"
