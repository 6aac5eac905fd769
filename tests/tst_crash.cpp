// A batch run killed with SIGKILL: the result file holds only whole lines of answered items,
// and the record of where it stopped is whole and points at the first item not in the file.
#include "lookup/BatchStop.h"
#include "lookup/BatchStopAnchor.h"
#include "standin/StandinServer.h"
#include "support/TestService.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelvar;
using zelvar::standin::Fault;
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
};

void tst_crash::killedDuringRun_data()
{
    QTest::addColumn<int>("killAfter");     // lookups received before the kill
    QTest::addColumn<bool>("replyWithheld"); // the last of them is not answered before the kill

    for (const int n : {1, 7, 23, 61, 150})
        QTest::addRow("after %d requests", n) << n << false;
    QTest::newRow("while a reply is awaited") << 20 << true;
}

void tst_crash::killedDuringRun()
{
    QFETCH(int, killAfter);
    QFETCH(bool, replyWithheld);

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
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome); // its stop records go here
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral(ZELVAR_BATCH_CHILD),
                {service.origin(), QStringLiteral(ZELVAR_TEST_CERT_DIR "/ca.pem"), itemFile, resultFile,
                 QStringLiteral("10"), QStringLiteral("0")});
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));

    QElapsedTimer waited;
    waited.start();
    bool ended = false; // by itself: then it was never killed in the middle of its run
    while (askedItems(service.server()).size() < killAfter && waited.elapsed() < 120000)
        if ((ended = child.waitForFinished(1)))
            break;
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
    QVERIFY2(stop, qPrintable(stops.recordPath(resultFile)));
    QCOMPARE(stop->kind, LookupKind::mob);
    QCOMPARE(stop->itemCount, kItems);
    QVERIFY(stop->next <= int(lines.size()) + 1);
    QCOMPARE(nextAfterJournal(*stop), std::optional<int>(int(lines.size()) + 1));
}

QTEST_GUILESS_MAIN(tst_crash)
#include "tst_crash.moc"
