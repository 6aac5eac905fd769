// The real program opens what its first frame does not need from modules beside it: with them
// there a remembered sign-in's password is asked of the store through its module after the first
// frame; without them the program says which module it could not open and stays up.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class tst_modules : public QObject {
    Q_OBJECT
private slots:
    void rememberedSignIn_data();
    void rememberedSignIn();
};

void tst_modules::rememberedSignIn_data()
{
    QTest::addColumn<bool>("withModules");
    QTest::newRow("modules beside the program") << true;
    QTest::newRow("no modules") << false;
}

void tst_modules::rememberedSignIn()
{
    QFETCH(bool, withModules);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("zelvar"));
    QVERIFY(QFile::copy(QStringLiteral(ZELVAR_PROGRAM), program));
    if (withModules) {
        for (const char *module : {"zelvar-exchange.so", "zelvar-keychain.so", "zelvar-workbook.so"})
            QVERIFY(QFile::copy(QStringLiteral(ZELVAR_MODULE_FOLDER "/") + QLatin1String(module),
                                dir.filePath(QLatin1String(module))));
    }
    // A remembered number whose password is in the store: the store is asked after the first frame.
    QFile login(dir.filePath(QStringLiteral("login.zlv")));
    QVERIFY(login.open(QIODevice::WriteOnly));
    login.write("13800138000|");
    login.close();

    QProcess zelvar;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    zelvar.setProcessEnvironment(env);
    zelvar.setProcessChannelMode(QProcess::MergedChannels);
    zelvar.start(program, {});
    QVERIFY(zelvar.waitForStarted());
    const QByteArray missing = "cannot open the module zelvar-keychain.so";
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    // With the modules, the time the store's answer takes at most here; without, until it is said.
    while (clock.elapsed() < 3000 && !output.contains(missing) && zelvar.state() == QProcess::Running) {
        zelvar.waitForReadyRead(50);
        output += zelvar.readAll();
    }
    QCOMPARE(zelvar.state(), QProcess::Running); // no crash either way
    zelvar.terminate();                          // closes its window as a log-out does
    QVERIFY(zelvar.waitForFinished(10000));
    output += zelvar.readAll();
    QFile log(dir.filePath(QStringLiteral("state/Zelvar/zelvar.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray logText = log.readAll();
    if (withModules) {
        QVERIFY2(!output.contains("cannot open the module"), output.constData());
        QVERIFY2(!logText.contains("cannot open the module"), logText.constData());
    } else {
        // Which module, and where it was looked for: on standard error and in the log.
        QVERIFY2(output.contains(missing + " (the program is not installed whole): " +
                                 QFile::encodeName(dir.filePath(QStringLiteral("zelvar-keychain.so"))) +
                                 ": not there"),
                 output.constData());
        QVERIFY2(logText.contains("zelvar.start " + missing), logText.constData());
    }
}

QTEST_GUILESS_MAIN(tst_modules)
#include "tst_modules.moc"
