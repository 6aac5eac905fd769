// GUI tests of the batch run: a real query window against the stand-in service.
#include "lookup/BatchProgress.h"
#include "lookup/BatchRun.h"
#include "lookup/BatchStop.h"
#include "lookup/Pacing.h"
#include "support/TestService.h"
#include "window/Attention.h"
#include "window/FileDialog.h"
#include "window/MessageBox.h"
#include "window/QtTexts.h"
#include "window/frmquery.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include "support/Controls.h"
#include "support/DataHome.h"
#include "support/FillDisk.h"
#include "support/ResultFile.h"
#include <functional>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace zelvar;
using zelvar::test::TestService;

Q_DECLARE_METATYPE(zelvar::Answer)

namespace {

const QString kEnd = QStringLiteral("本次批量查询结束");
const QString kCloseQuestion = QStringLiteral("批量查询正在进行，是否停止并退出？");
const QString kNoPoints = QStringLiteral("当前用户剩余查询次数为0");
const QStringList kFour{QStringLiteral("13800138000"), QStringLiteral("13900139000"),
                        QStringLiteral("13700137000"), QStringLiteral("13812345678")};

// The lookups that a mobile run over these items sends, as BatchFixture::lookups shows them.
QStringList mobLookups(const QStringList &items)
{
    QStringList sent;
    for (const QString &item : items)
        sent << QStringLiteral("/pcbatch/query_mob.php mob=") + item;
    return sent;
}

QString askedAt(int k)
{
    return QStringLiteral("上次批量查询在第%1个停止，是否从第%1个继续？").arg(k);
}

using test::control;
using test::fillDisk;

using test::resultFileLines;

// A message box as the run showed it, with what the window and the file held at that moment.
struct Shown {
    QString text;
    bool startEnabled = false;
    QString progress;
    QStringList fileLines;
};

} // namespace

// One signed-in window with a result file in a folder of its own; records messages, pauses
// and the service's lookup requests.
class BatchFixture {
public:
    BatchFixture()
    {
        if (!dataHome.ok() || !service.ok() || !service.signIn() || !dir.isValid())
            return;
        resultPath = dir.filePath(QStringLiteral("结果.txt"));
        text5()->setText(QStringLiteral("10"));
        text4()->setText(resultPath);
        window.show();
        setMessageRecorder([this](const MessageCall &call) {
            shown << Shown{call.text, command5()->isEnabled(), label2()->text(),
                           resultFileLines(text4()->text())};
            if (onMessage)
                onMessage(call);
        });
        setQuestionAnswerer([this](const QString &text) {
            if (text == kCloseQuestion) {
                closeQuestions << text;
                return closeAnswer;
            }
            questions << text;
            return answer;
        });
        // Runs on every pass of an event loop, which during a run means inside a pause.
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [this] {
            clswaitabletimer *current = currentWaitableTimer();
            if (!current || current->serial() == lastSerial)
                return;
            lastSerial = current->serial();
            ++pauses;
            startEnabledInPauses << command5()->isEnabled();
            if (onPause)
                onPause(pauses);
        });
        watcher.start();
        service.server().clearRequests();
        ready = true;
    }
    ~BatchFixture()
    {
        setMessageRecorder({});
        setQuestionAnswerer({});
    }

    QLineEdit *text4() { return control<QLineEdit>(window, "Text4"); }
    QLineEdit *text5() { return control<QLineEdit>(window, "Text5"); }
    QListWidget *list1() { return control<QListWidget>(window, "List1"); }
    QPlainTextEdit *text1() { return control<QPlainTextEdit>(window, "Text1"); }
    QLabel *label2() { return control<QLabel>(window, "Label2"); }
    QPushButton *command5() { return control<QPushButton>(window, "Command5"); }
    QPushButton *command6() { return control<QPushButton>(window, "Command6"); }
    QProgressBar *progressBar() { return control<QProgressBar>(window, "ProgressBar1"); }
    QRadioButton *option(const char *name) { return control<QRadioButton>(window, name); }

    void setItems(const QStringList &items)
    {
        list1()->clear();
        list1()->addItems(items);
    }
    QStringList logLines() { return test::logLines(*text1()); }
    QStringList messages() const
    {
        QStringList texts;
        for (const Shown &s : shown)
            texts << s.text;
        return texts;
    }
    // The lookups the service received, as "path body".
    QStringList lookups()
    {
        QStringList seen;
        for (const standin::RecordedRequest &r : service.server().requests())
            if (r.path.startsWith(QStringLiteral("/pcbatch/query_")))
                seen << r.path + u' ' + QString::fromUtf8(r.body);
        return seen;
    }

    test::DataHome dataHome; // where the run keeps its stop records
    TestService service;
    frmquery window;
    QTemporaryDir dir;
    QString resultPath;
    bool ready = false;

    QStringList questions; // the go-on question and the one on a changed file, answered so
    Answer answer = Answer::No;
    QStringList closeQuestions; // the question on a close during the run, answered so
    Answer closeAnswer = Answer::No;
    QList<Shown> shown;
    std::function<void(const MessageCall &)> onMessage;
    int pauses = 0;
    QList<bool> startEnabledInPauses;
    std::function<void(int pause)> onPause; // called once at the start of every pause

private:
    QTimer watcher;
    int lastSerial = 0;
};

class tst_batch : public QObject {
    Q_OBJECT
private slots:
    void preconditions_data();
    void preconditions();
    void oneItem();
    void cardRunGoesOnPastValidationReasons();
    void mobileRunStopsWhenPointsRunOut();
    void stopRulesOfTheKinds_data();
    void stopRulesOfTheKinds();
    void twoRunsIntoOneFile();
    void fileAndLogHoldTheSameLines();
    void unwritableResultFile_data();
    void unwritableResultFile();
    void fullDiskLeavesOnlyWholeLines();
    void replyValuesStayOnOneLine_data();
    void replyValuesStayOnOneLine();
    void longValueWholeInFileCutInLog();
    void replyThatIsNoJsonObject_data();
    void replyThatIsNoJsonObject();
    void listShortenedDuringRun();
    void optionPickedDuringRunStartsNoSecondRun();
    void singleQueryDuringPause();
    void closeDuringARunAsks_data();
    void closeDuringARunAsks();
    void closeQuitsThePauseAtOnce();
    void goOnAfterPointsRanOut_data();
    void goOnAfterPointsRanOut();
    void whereARunStopped_data();
    void whereARunStopped();
    void resultFileAfterTheStop_data();
    void resultFileAfterTheStop();
    void recordOfAnEarlierVersion_data();
    void recordOfAnEarlierVersion();
    void recordThatIsNoRegularFile_data();
    void recordThatIsNoRegularFile();
    void noQuestionForAnotherRun_data();
    void noQuestionForAnotherRun();
    void goOnTwice();
    void realQuestionBox_data();
    void realQuestionBox();

    void stopDuringAPause();
    void stopButtonOnlyWhileARunGoesOn();
    void stopIsSeenAndTheBarTellsNoTimeLeft_data();
    void stopIsSeenAndTheBarTellsNoTimeLeft();
    void stopOnTheLastItemIsAnEnd();
    void progressBarFollowsTheRun();
    void progressBarKeepsItsText();
    void progressReadWhileTheNextReplyIsAwaited();
    void progressTexts_data();
    void progressTexts();
    void attentionWhenTheWindowIsNotActive_data();
    void attentionWhenTheWindowIsNotActive();
    void existingResultFileIsAppendedTo();
    void logAndProgressWholeWhenTheRunEnds_data();
    void logAndProgressWholeWhenTheRunEnds();
    void resultFileGoneDuringTheRun_data();
    void resultFileGoneDuringTheRun();
};

void tst_batch::preconditions_data()
{
    QTest::addColumn<QString>("resultPath");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("messages");

    const QString noFile = QStringLiteral("保存查询结果文档不可以为空，请重新导入需要查询的文件！");
    const QString noItems = QStringLiteral("请导入需要查询的数据");
    QTest::newRow("no result file, no items") << "" << QStringList{} << "Option2" << QStringList{noFile};
    QTest::newRow("no result file") << "" << QStringList{"13800138000"} << "Option2" << QStringList{noFile};
    QTest::newRow("no items") << "out.txt" << QStringList{} << "Option2" << QStringList{noItems};
    QTest::newRow("no kind selected") << "out.txt" << QStringList{"13800138000"} << "" << QStringList{};
}

void tst_batch::preconditions()
{
    QFETCH(QString, resultPath);
    QFETCH(QStringList, items);
    QFETCH(QString, option);
    QFETCH(QStringList, messages);

    BatchFixture f;
    QVERIFY(f.ready);
    f.text4()->setText(resultPath.isEmpty() ? QString() : f.dir.filePath(resultPath));
    f.setItems(items);
    if (!option.isEmpty())
        f.option(qPrintable(option))->setChecked(true);
    f.text1()->setPlainText(QStringLiteral("earlier log"));
    f.label2()->setText(QStringLiteral("earlier progress"));

    f.command5()->click();

    QCOMPARE(f.messages(), messages);
    QCOMPARE(f.lookups(), QStringList{});
    QCOMPARE(f.pauses, 0);
    QCOMPARE(f.text1()->toPlainText(), QStringLiteral("earlier log")); // nothing else changes
    QCOMPARE(f.label2()->text(), QStringLiteral("earlier progress"));
    QVERIFY(f.command5()->isEnabled());
    QVERIFY(!QFile::exists(f.dir.filePath(QStringLiteral("out.txt"))));
}

void tst_batch::oneItem()
{
    BatchFixture f;
    QVERIFY(f.ready);
    f.setItems({QStringLiteral("13800138000")});
    f.option("Option2")->setChecked(true);
    f.text1()->setPlainText(QStringLiteral("log of an earlier run"));

    f.command5()->click();

    QCOMPARE(f.lookups(), QStringList{QStringLiteral("/pcbatch/query_mob.php mob=13800138000")});
    const QStringList lines = resultFileLines(f.resultPath);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith(QStringLiteral("13800138000-")), qPrintable(lines[0]));
    QCOMPARE(lines[0].count(u'-'), 3);
    QCOMPARE(f.logLines(), lines);
    QCOMPARE(f.pauses, 1);
    QCOMPARE(f.startEnabledInPauses, QList<bool>{false});
    QCOMPARE(f.label2()->text(), QStringLiteral("正在查询第:  1  个"));
    // Command5 comes back before the end message, which follows the pause.
    QCOMPARE(f.messages(), QStringList{kEnd});
    QVERIFY(f.shown[0].startEnabled);
    QCOMPARE(f.shown[0].progress, QStringLiteral("正在查询第:  1  个"));
}

void tst_batch::cardRunGoesOnPastValidationReasons()
{
    BatchFixture f;
    QVERIFY(f.ready);
    const QStringList items{QStringLiteral("6222020200123456789"), QStringLiteral("6222021001123456"),
                            QStringLiteral("62220212x4567890"), QStringLiteral("1234"),
                            QStringLiteral("6228481234567890123")};
    f.setItems(items);
    f.option("Option1")->setChecked(true);

    f.command5()->click();

    QCOMPARE(f.lookups().size(), 5);
    const QStringList lines = resultFileLines(f.resultPath);
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[2], QStringLiteral("62220212x4567890-卡号只能为数字"));
    QCOMPARE(lines[3], QStringLiteral("1234-输入的卡号长度在12-19位"));
    QVERIFY2(lines[0].contains(QStringLiteral("-Luhn校验:")), qPrintable(lines[0]));
    QVERIFY2(lines[4].startsWith(items[4] + u'-'), qPrintable(lines[4]));
    QCOMPARE(f.logLines(), lines);
    QCOMPARE(f.pauses, 5);
    QCOMPARE(f.messages(), QStringList{kEnd}); // validation reasons never show a box
    QCOMPARE(f.label2()->text(), QStringLiteral("正在查询第:  5  个"));
}

void tst_batch::mobileRunStopsWhenPointsRunOut()
{
    BatchFixture f;
    QVERIFY(f.ready);
    f.service.server().setPoints(TestService::demoMobile(), 2);
    const QStringList items{QStringLiteral("13800138000"), QStringLiteral("13900139000"),
                            QStringLiteral("13700137000"), QStringLiteral("13812345678")};
    f.setItems(items);
    f.option("Option2")->setChecked(true);
    f.label2()->setText(QStringLiteral("earlier progress"));

    f.command5()->click();

    QCOMPARE(f.lookups().size(), 3); // nothing sent after the stop
    const QStringList lines = resultFileLines(f.resultPath);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[2], QStringLiteral("13700137000-") + kNoPoints);
    QCOMPARE(f.logLines(), lines);
    QCOMPARE(f.pauses, 2);                          // no pause after the stop
    QCOMPARE(f.messages(), QStringList{kNoPoints}); // and no end message
    // The stop: line written and the file closed, the reason shown, only then Command5.
    QCOMPARE(f.shown[0].fileLines, lines);
    QVERIFY(!f.shown[0].startEnabled);
    QVERIFY(f.command5()->isEnabled());
    QCOMPARE(f.label2()->text(), QStringLiteral("正在查询第:  2  个"));
}

void tst_batch::stopRulesOfTheKinds_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("stops");

    QTest::newRow("card, empty reason")
        << "Option1"
        << "/pcbatch/query_bank.php" << QByteArray(R"({"RESULT":"0"})") << "6222020200123456"
        << "6222020200123456-" << true;
    QTest::newRow("card, server text")
        << "Option1"
        << "/pcbatch/query_bank.php" << QByteArray(R"({"RESULT":"0","MESSAGE":"系统繁忙"})")
        << "6222020200123456" << QStringLiteral("6222020200123456-系统繁忙") << true;
    QTest::newRow("mobile, empty reason goes on")
        << "Option2"
        << "/pcbatch/query_mob.php" << QByteArray(R"({"RESULT":"0"})") << "13800138000"
        << "13800138000-" << false;
    QTest::newRow("ID region, wrong user")
        << "Option4"
        << "/pcbatch/query_uid.php" << QStringLiteral(R"({"RESULT":"0","MESSAGE":"错误的用户"})").toUtf8()
        << "110101" << QStringLiteral("110101-错误的用户") << true;
    QTest::newRow("IP, server text goes on")
        << "Option3"
        << "/pcbatch/query_ip.php" << QStringLiteral(R"({"RESULT":0,"MESSAGE":"系统繁忙"})").toUtf8()
        << "8.8.8.8" << QStringLiteral("8.8.8.8 - 系统繁忙") << false;
    // The rules read the reason as the service sent it; only the line has blanks for controls.
    QTest::newRow("mobile, account reason with NEL goes on")
        << "Option2"
        << "/pcbatch/query_mob.php"
        << QStringLiteral(R"({"RESULT":"0","MESSAGE":"错误的用户\u0085"})").toUtf8() << "13800138000"
        << QStringLiteral("13800138000-错误的用户 ") << false;
}

void tst_batch::stopRulesOfTheKinds()
{
    QFETCH(QString, option);
    QFETCH(QString, path);
    QFETCH(QByteArray, answer);
    QFETCH(QString, item);
    QFETCH(QString, line);
    QFETCH(bool, stops);

    BatchFixture f;
    QVERIFY(f.ready);
    f.service.server().setAnswer(path, answer);
    f.setItems({item, item});
    f.option(qPrintable(option))->setChecked(true);
    f.label2()->setText(QStringLiteral("earlier progress"));

    f.command5()->click();

    if (stops) {
        QCOMPARE(f.lookups().size(), 1);
        QCOMPARE(resultFileLines(f.resultPath), QStringList{line});
        // The reason as the box text, empty included.
        const QString reason = line.mid(item.size() + 1);
        QCOMPARE(f.messages(), QStringList{reason});
        QCOMPARE(f.label2()->text(), QStringLiteral("earlier progress")); // stopped at item 1
        QCOMPARE(f.pauses, 0);
    } else {
        QCOMPARE(f.lookups().size(), 2);
        QCOMPARE(resultFileLines(f.resultPath), (QStringList{line, line}));
        QCOMPARE(f.messages(), QStringList{kEnd});
        QCOMPARE(f.label2()->text(), QStringLiteral("正在查询第:  2  个"));
    }
    QVERIFY(f.command5()->isEnabled());
}

void tst_batch::twoRunsIntoOneFile()
{
    BatchFixture f;
    QVERIFY(f.ready);
    {
        QFile file(f.resultPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("前一天的结果\r\n").toUtf8());
    }
    f.option("Option4")->setChecked(true);

    f.setItems({QStringLiteral("110101"), QStringLiteral("310101")});
    f.command5()->click();
    const QStringList first = f.logLines();
    QCOMPARE(first.size(), 2);

    f.setItems({QStringLiteral("440300"), QStringLiteral("999999")});
    f.command5()->click();
    const QStringList second = f.logLines(); // the log holds only the run under way
    QCOMPARE(second.size(), 2);
    QVERIFY(second[0].startsWith(QStringLiteral("440300-")));

    QCOMPARE(resultFileLines(f.resultPath), QStringList{QStringLiteral("前一天的结果")} + first + second);
    QCOMPARE(f.messages(), (QStringList{kEnd, kEnd}));
}

void tst_batch::fileAndLogHoldTheSameLines()
{
    BatchFixture f;
    QVERIFY(f.ready);
    // Successes and failures, with the IP kind's spaced dash and Chinese text.
    const QStringList items{QStringLiteral("8.8.8.8"), QStringLiteral("999.1.1.1"),
                            QStringLiteral("192.168.1.1"), QStringLiteral(""),
                            QStringLiteral("114.114.114.114")};
    f.setItems(items);
    f.option("Option3")->setChecked(true);

    f.command5()->click();

    const QStringList lines = resultFileLines(f.resultPath);
    QCOMPARE(lines.size(), items.size());
    QCOMPARE(f.logLines(), lines);
    for (int i = 0; i < items.size(); ++i)
        QVERIFY2(lines[i].startsWith(items[i] + u'-') ||
                     lines[i].startsWith(items[i] + QStringLiteral(" - ")),
                 qPrintable(lines[i]));
    QCOMPARE(lines[1], QStringLiteral("999.1.1.1 - IP地址格式错误"));
    // The empty item is sent as the bare key.
    QCOMPARE(f.lookups()[3], QStringLiteral("/pcbatch/query_ip.php ip="));
    QCOMPARE(f.messages(), QStringList{kEnd});
}

void tst_batch::unwritableResultFile_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("fromTheStart");
    for (const char *what : {"below a file", "FIFO", "link to a FIFO", "device", "folder"}) {
        QTest::addRow("%s, from the first item", what) << QString::fromLatin1(what) << true;
        QTest::addRow("%s, path changed during the run", what) << QString::fromLatin1(what) << false;
    }
}

void tst_batch::unwritableResultFile()
{
    QFETCH(QString, what);
    QFETCH(bool, fromTheStart);

    BatchFixture f;
    QVERIFY(f.ready);
    QString bad;
    if (what == u"below a file") {
        // Fails for root too.
        const QString plainFile = f.dir.filePath(QStringLiteral("plain.txt"));
        QFile file(plainFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        bad = plainFile + QStringLiteral("/结果.txt");
    } else if (what == u"FIFO" || what == u"link to a FIFO") {
        // Opening it for writing would wait for a reader for good.
        const QString fifo = f.dir.filePath(QStringLiteral("结果.fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        bad = fifo;
        if (what == u"link to a FIFO") {
            bad = f.dir.filePath(QStringLiteral("结果-link.txt"));
            QVERIFY(QFile::link(fifo, bad));
        }
    } else if (what == u"device") {
        bad = QStringLiteral("/dev/null"); // would swallow every paid line
    } else {
        bad = f.dir.filePath(QStringLiteral("结果"));
        QVERIFY(QDir().mkpath(bad));
    }
    f.setItems({QStringLiteral("13800138000"), QStringLiteral("13900139000"), QStringLiteral("13700137000")});
    f.option("Option2")->setChecked(true);
    if (fromTheStart)
        f.text4()->setText(bad);
    else
        f.onPause = [&](int) { f.text4()->setText(bad); }; // read afresh for every item
    f.label2()->setText(QStringLiteral("earlier progress"));

    f.command5()->click();

    const int done = fromTheStart ? 0 : 1;
    QCOMPARE(f.lookups().size(), done); // nothing sent without a place for the answer
    QCOMPARE(f.messages(), QStringList{QStringLiteral("无法写入结果文件：") + bad});
    QVERIFY(!f.shown[0].startEnabled);
    QVERIFY(f.command5()->isEnabled());
    QCOMPARE(resultFileLines(f.resultPath).size(), done);
    QCOMPARE(f.logLines().size(), done);
    QCOMPARE(f.label2()->text(),
             fromTheStart ? QStringLiteral("earlier progress") : QStringLiteral("正在查询第:  1  个"));
}

namespace {

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void tst_batch::fullDiskLeavesOnlyWholeLines()
{
    if (::geteuid() != 0)
        QSKIP("needs root to mount a small tmpfs for a full disk (CI runs as root)");
    QTemporaryDir disk;
    QVERIFY(disk.isValid());
    if (::mount("tmpfs", QFile::encodeName(disk.path()).constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs: ") +
                         QString::fromLocal8Bit(std::strerror(errno))));
    const auto unmount =
        qScopeGuard([&] { ::umount2(QFile::encodeName(disk.path()).constData(), MNT_DETACH); });

    BatchFixture f;
    QVERIFY(f.ready);
    // An earlier run's lines that end 10 bytes short of a page: the next line fits in part,
    // so the disk fills in the middle of it.
    const QString path = QDir(disk.path()).filePath(QStringLiteral("结果.txt"));
    const QByteArray earlier = QByteArray(4000, 'a') + "\r\n" + QByteArray(8192 - 10 - 4004, 'b') + "\r\n";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(earlier), earlier.size());
    }
    const QString filler = QDir(disk.path()).filePath(QStringLiteral("filler"));
    QVERIFY(fillDisk(filler));
    struct statvfs space {};
    QCOMPARE(::statvfs(QFile::encodeName(disk.path()).constData(), &space), 0);
    QCOMPARE(space.f_bavail, fsblkcnt_t(0));

    const QStringList items{QStringLiteral("13800138000"), QStringLiteral("13900139000")};
    f.setItems(items);
    f.option("Option2")->setChecked(true);
    f.text4()->setText(path);
    f.command5()->click();

    QCOMPARE(f.messages(), QStringList{QStringLiteral("无法写入结果文件：") + path});
    QCOMPARE(readBytes(path), earlier); // nothing of the cut line is left
    QCOMPARE(f.logLines().size(), 1);   // the log still shows what the service answered

    // With room again, a later run starts on a line of its own.
    QVERIFY(QFile::remove(filler));
    f.shown.clear();
    f.command5()->click();

    QCOMPARE(f.messages(), QStringList{kEnd});
    const QStringList lines = resultFileLines(path);
    QCOMPARE(lines.size(), 2 + items.size());
    QCOMPARE(lines[0], QString(4000, u'a'));
    QCOMPARE(lines[1], QString(8192 - 10 - 4004, u'b'));
    QCOMPARE(lines.mid(2), f.logLines());
    for (int i = 0; i < items.size(); ++i)
        QVERIFY2(lines[2 + i].startsWith(items[i] + u'-') && lines[2 + i].count(u'-') == 3,
                 qPrintable(lines[2 + i]));
}

void tst_batch::replyValuesStayOnOneLine_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("rest"); // of each line, after the item

    QTest::newRow("mob, CR LF and a forged line")
        << "Option2"
        << "/pcbatch/query_mob.php"
        << QStringLiteral(
               R"({"RESULT":"1","ISP":"中国移动","Province":"广东\r\n13999999999-伪造-伪造","City":"广州"})")
               .toUtf8()
        << QStringLiteral("-中国移动-广东  13999999999-伪造-伪造-广州");
    QTest::newRow("card, LF and CR")
        << "Option1"
        << "/pcbatch/query_bank.php"
        << QByteArray(
               R"({"RESULT":"1","bankname":"B\nB","cardtype":"T\r","province":"P","city":"C","LUHN":"L","khh":"K","lhh":"H"})")
        << QStringLiteral("-B B-T -P-C-Luhn校验:L-转账开户行:K-转账联行号(现代支付行号):H");
    QTest::newRow("uid, NUL escaped and raw")
        << "Option4"
        << "/pcbatch/query_uid.php" << QByteArray("{\"RESULT\":\"1\",\"areazone\":\"a\\u0000b\0c\"}", 38)
        << QStringLiteral("-a b c");
    QTest::newRow("ip, U+2028 and U+2029")
        << "Option3"
        << "/pcbatch/query_ip.php"
        << QStringLiteral(R"({"RESULT":"1","Isp":"电\u2028信","Province":"广 东","City":"C","Area":"A"})")
               .toUtf8()
        << QStringLiteral("-电 信-广 东-C-A");
    QTest::newRow("mob failure reason with CR LF")
        << "Option2"
        << "/pcbatch/query_mob.php"
        << QStringLiteral(R"({"RESULT":"0","MESSAGE":"出错\r\n13999999999-伪造"})").toUtf8()
        << QStringLiteral("-出错  13999999999-伪造");
    // Nothing that steers a terminal (cat of the file) or turns the log line around.
    QTest::newRow("mob, VT, FF and ESC sequences")
        << "Option2"
        << "/pcbatch/query_mob.php"
        << QByteArray(
               R"({"RESULT":"1","ISP":"a\u000bb\fc","Province":"\u001b]0;title\u0007","City":"\u001b[2J"})")
        << QStringLiteral("-a b c- ]0;title - [2J");
    QTest::newRow("uid, DEL and C1 with NEL, raw")
        << "Option4"
        << "/pcbatch/query_uid.php"
        << QStringLiteral("{\"RESULT\":\"1\",\"areazone\":\"a\u007fb\u0085c\u009bd\"}").toUtf8()
        << QStringLiteral("-a b c d");
    QTest::newRow("ip, bidi controls")
        << "Option3"
        << "/pcbatch/query_ip.php"
        << QStringLiteral(
               R"({"RESULT":"1","Isp":"\u202e信电","Province":"\u2066广东\u2069","City":"C\u202a","Area":"\u202dA\u202c"})")
               .toUtf8()
        << QStringLiteral("- 信电- 广东 -C - A ");
    QTest::newRow("mob failure reason with ESC and NEL")
        << "Option2"
        << "/pcbatch/query_mob.php"
        << QByteArray(R"({"RESULT":"0","MESSAGE":"\u001b[31m卡号只能为数字\u0085"})")
        << QStringLiteral("- [31m卡号只能为数字 ");
    QTest::newRow("ip failure reason with LF and NUL")
        << "Option3"
        << "/pcbatch/query_ip.php" << QByteArray(R"({"RESULT":"0","MESSAGE":"x\ny\u0000z"})")
        << QStringLiteral(" - x y z");
}

void tst_batch::replyValuesStayOnOneLine()
{
    QFETCH(QString, option);
    QFETCH(QString, path);
    QFETCH(QByteArray, answer);
    QFETCH(QString, rest);

    BatchFixture f;
    QVERIFY(f.ready);
    f.service.server().setAnswer(path, answer);
    const QStringList items{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    f.setItems(items);
    f.option(qPrintable(option))->setChecked(true);

    f.command5()->click();

    QStringList expected;
    for (const QString &item : items)
        expected << item + rest;
    QCOMPARE(resultFileLines(f.resultPath), expected);
    QCOMPARE(f.logLines(), expected);
    QCOMPARE(f.messages(), QStringList{kEnd});
}

void tst_batch::longValueWholeInFileCutInLog()
{
    BatchFixture f;
    QVERIFY(f.ready);
    const QString city(300 * 1024, u'城'); // 900 KiB of UTF-8, within the reply cap
    f.service.server().setAnswer(QStringLiteral("/pcbatch/query_mob.php"),
                                 (QStringLiteral(R"({"RESULT":"1","ISP":"移动","Province":"广东","City":")") +
                                  city + QStringLiteral("\"}"))
                                     .toUtf8());
    f.setItems({QStringLiteral("13800138000"), QStringLiteral("13900139000")});
    f.option("Option2")->setChecked(true);

    f.command5()->click();

    const QString line = QStringLiteral("13800138000-移动-广东-") + city;
    const QStringList lines = resultFileLines(f.resultPath);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], line); // the file keeps the whole answer
    const QString shown = line.left(1000) + u'…';
    QCOMPARE(f.logLines(),
             (QStringList{shown, QStringLiteral("13900139000-移动-广东-") + city.left(1000 - 18) + u'…'}));
    QCOMPARE(f.messages(), QStringList{kEnd});
}

void tst_batch::replyThatIsNoJsonObject_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<int>("faultKind");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("separator");

    QTest::newRow("mobile, HTML page") << "Option2" << int(standin::Fault::Kind::Status)
                                       << QByteArray("<html><body>502 Bad Gateway</body></html>") << "-";
    QTest::newRow("IP, plain text") << "Option3" << int(standin::Fault::Kind::RawBody) << QByteArray("busy")
                                    << " - ";
    QTest::newRow("card, JSON list") << "Option1" << int(standin::Fault::Kind::RawBody)
                                     << QByteArray(R"([{"RESULT":"1"}])") << "-";
    QTest::newRow("ID region, no reply")
        << "Option4" << int(standin::Fault::Kind::CloseNoReply) << QByteArray() << "-";
    // A valid answer, but one byte over the cap: no answer at all.
    const QByteArray head = R"({"RESULT":"1","ISP":"移动","Province":"广东","City":")";
    QTest::newRow("mobile, 1 MiB + 1 bytes")
        << "Option2" << int(standin::Fault::Kind::RawBody)
        << head + QByteArray((1 << 20) + 1 - head.size() - 2, 'x') + "\"}"
        << "-";
}

void tst_batch::replyThatIsNoJsonObject()
{
    QFETCH(QString, option);
    QFETCH(int, faultKind);
    QFETCH(QByteArray, body);
    QFETCH(QString, separator);

    BatchFixture f;
    QVERIFY(f.ready);
    QStringList items;
    if (option == u"Option1")
        items = {"6222020200123456", "6222021001123456", "6222024000123456"};
    else if (option == u"Option2")
        items = {"13800138000", "13900139000", "13700137000"};
    else if (option == u"Option3")
        items = {"8.8.8.8", "1.1.1.1", "114.114.114.114"};
    else
        items = {"110101", "310101", "440300"};
    f.setItems(items);
    f.option(qPrintable(option))->setChecked(true);
    // From the first pause on, the service answers with something that is no JSON object.
    f.onPause = [&](int pause) {
        if (pause != 1)
            return;
        standin::Fault fault;
        fault.kind = static_cast<standin::Fault::Kind>(faultKind);
        fault.status = 502;
        fault.body = body;
        fault.contentType = "text/plain; charset=utf-8";
        f.service.server().setFault(fault);
    };

    f.command5()->click();

    const QStringList lines = resultFileLines(f.resultPath);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[1], items[1] + separator); // a failure line with an empty reason
    QCOMPARE(f.logLines(), lines);
    QCOMPARE(f.messages(), QStringList{QStringLiteral("服务器无应答或应答无法识别，批量查询已在第2个停止")});
    QCOMPARE(f.shown[0].fileLines, lines);
    QVERIFY(!f.shown[0].startEnabled);
    QVERIFY(f.command5()->isEnabled());
    QCOMPARE(f.label2()->text(), QStringLiteral("正在查询第:  1  个"));
    QCOMPARE(f.pauses, 1);
    // Nothing for the third item (a closed connection may have been re-sent once).
    for (const QString &sent : f.lookups())
        QVERIFY2(!sent.endsWith(u'=' + items[2]), qPrintable(sent));
}

void tst_batch::listShortenedDuringRun()
{
    BatchFixture f;
    QVERIFY(f.ready);
    f.setItems({QStringLiteral("13800138000"), QStringLiteral("13900139000"), QStringLiteral("13700137000"),
                QStringLiteral("13812345678")});
    f.option("Option2")->setChecked(true);
    // A new import during the first pause leaves two items.
    f.onPause = [&](int pause) {
        if (pause == 1)
            f.setItems({QStringLiteral("13300000000"), QStringLiteral("18600000000")});
    };

    f.command5()->click();

    QCOMPARE(f.lookups(), (QStringList{QStringLiteral("/pcbatch/query_mob.php mob=13800138000"),
                                       QStringLiteral("/pcbatch/query_mob.php mob=18600000000")}));
    QCOMPARE(resultFileLines(f.resultPath).size(), 2);
    QCOMPARE(f.messages(), QStringList{kEnd}); // ended as after its last item
    QCOMPARE(f.label2()->text(), QStringLiteral("正在查询第:  2  个"));
}

void tst_batch::optionPickedDuringRunStartsNoSecondRun()
{
    BatchFixture f;
    QVERIFY(f.ready);
    f.setItems({QStringLiteral("13800138000"), QStringLiteral("13900139000")});
    f.option("Option2")->setChecked(true);
    // IP comes after mobile in the order the options used to be tested in.
    f.onPause = [&](int pause) {
        if (pause == 1)
            f.option("Option3")->setChecked(true);
    };

    f.command5()->click();

    QCOMPARE(f.lookups(), (QStringList{QStringLiteral("/pcbatch/query_mob.php mob=13800138000"),
                                       QStringLiteral("/pcbatch/query_mob.php mob=13900139000")}));
    QCOMPARE(f.messages(), QStringList{kEnd});
    QCOMPARE(f.pauses, 2);
    QVERIFY(f.option("Option3")->isChecked()); // the choice stays for the next run
}

void tst_batch::singleQueryDuringPause()
{
    BatchFixture f;
    QVERIFY(f.ready);
    f.setItems({QStringLiteral("13800138000"), QStringLiteral("13900139000"), QStringLiteral("13700137000")});
    f.option("Option2")->setChecked(true);
    QString answered;
    f.onPause = [&](int pause) {
        if (pause != 1)
            return;
        control<QLineEdit>(f.window, "Text2")->setText(QStringLiteral("110101"));
        QTest::mouseClick(control<QPushButton>(f.window, "Command4"), Qt::LeftButton);
        answered = control<QPlainTextEdit>(f.window, "Text6")->toPlainText();
    };

    f.command5()->click();

    QVERIFY2(answered.startsWith(QStringLiteral("110101-")), qPrintable(answered));
    QCOMPARE(f.lookups(), (QStringList{QStringLiteral("/pcbatch/query_mob.php mob=13800138000"),
                                       QStringLiteral("/pcbatch/query_uid.php id=110101"),
                                       QStringLiteral("/pcbatch/query_mob.php mob=13900139000"),
                                       QStringLiteral("/pcbatch/query_mob.php mob=13700137000")}));
    // The single query writes nothing to the run's file or log.
    const QStringList lines = resultFileLines(f.resultPath);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(f.logLines(), lines);
    QCOMPARE(f.messages(), QStringList{kEnd});
}

void tst_batch::closeDuringARunAsks_data()
{
    QTest::addColumn<QString>("when");  // "pause": in item 1's pause; "request": while item 2 is out
    QTest::addColumn<QString>("press"); // 是 or 否 through the answerer; "Esc" on Qt's own box
    QTest::addColumn<int>("sent");      // lookups sent, of three
    QTest::newRow("in a pause, 是: stops and closes") << "pause"
                                                      << "是" << 1;
    QTest::newRow("in a pause, 否: goes on") << "pause"
                                             << "否" << 3;
    QTest::newRow("in a pause, Esc on the real box: goes on") << "pause"
                                                              << "Esc" << 3;
    QTest::newRow("in a pause, 是 on the real box") << "pause"
                                                    << "real 是" << 1;
    // The answer in flight is written whatever the answer; nothing more is sent after 是.
    QTest::newRow("while a request is out, 是") << "request"
                                                << "是" << 2;
    QTest::newRow("while a request is out, 否") << "request"
                                                << "否" << 3;
}

void tst_batch::closeDuringARunAsks()
{
    QFETCH(QString, when);
    QFETCH(QString, press);
    QFETCH(int, sent);

    BatchFixture f;
    QVERIFY(f.ready);
    const QStringList items{QStringLiteral("13800138000"), QStringLiteral("13900139000"),
                            QStringLiteral("13700137000")};
    f.setItems(items);
    f.option("Option2")->setChecked(true);
    f.closeAnswer = press == u"是" ? Answer::Yes : Answer::No;
    const bool realBox = press == u"Esc" || press == u"real 是";
    if (realBox)
        setQuestionAnswerer({});
    const bool quits = press.endsWith(u"是");
    if (when == u"pause") // a pause that a 是 must cut short, or one that the question outlasts
        f.text5()->setText(quits ? QStringLiteral("30000") : QStringLiteral("300"));
    else
        f.service.server().setFault([] {
            standin::Fault slow; // the second reply is slow; the close comes while it is out
            slow.kind = standin::Fault::Kind::Delay;
            slow.delayMs = 1500;
            slow.path = QStringLiteral("/pcbatch/query_mob.php");
            slow.skip = 1;
            slow.count = 1;
            return slow;
        }());
    int linesAtClose = -1;
    bool noticeSeen = false;
    QStringList boxTexts;
    QTimer poll; // closes once, then watches the window and presses on Qt's own box
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const int lines = int(resultFileLines(f.resultPath).size());
        if (linesAtClose < 0 &&
            ((when == u"pause" && f.pauses == 1) || (when == u"request" && f.lookups().size() == 2))) {
            linesAtClose = lines;
            f.window.close();
        }
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == u"closingNotice" && w->isVisible())
                noticeSeen = true;
        for (QMessageBox *box : f.window.findChildren<QMessageBox *>()) {
            if (!box->isVisible())
                continue;
            boxTexts << box->text();
            if (press == u"Esc")
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->button(QMessageBox::Yes)->click();
        }
    });
    poll.start();
    QElapsedTimer clock;
    clock.start();
    f.command5()->click();
    poll.stop();

    if (realBox)
        QCOMPARE(boxTexts, QStringList{kCloseQuestion});
    else
        QCOMPARE(f.closeQuestions, QStringList{kCloseQuestion});
    QCOMPARE(linesAtClose, 1); // the second answer was not in yet at the close
    QCOMPARE(f.lookups(), mobLookups(items.mid(0, sent)));
    const QStringList lines = resultFileLines(f.resultPath);
    QCOMPARE(lines.size(), sent);
    for (int i = 0; i < sent; ++i)
        QVERIFY2(lines[i].startsWith(items[i] + u'-'), qPrintable(lines[i]));
    QCOMPARE(f.window.isVisible(), !quits);
    QCOMPARE(f.messages(), quits ? QStringList{} : QStringList{kEnd});
    const std::optional<BatchStop> stop = BatchStops().read(f.resultPath);
    QCOMPARE(stop.has_value(), quits);
    if (quits) {
        QCOMPARE(stop->next, sent + 1);
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    }
    // Waiting for the answer in flight, the window said so.
    QCOMPARE(noticeSeen, quits && when == u"request");
}

void tst_batch::closeQuitsThePauseAtOnce()
{
    // As in the program: the window is the last one and the application's loop is running, so
    // the close that 是 lets through quits it, and the pause under way ends at once.
    BatchFixture f;
    QVERIFY(f.ready);
    QVERIFY(QApplication::quitOnLastWindowClosed());
    f.text5()->setText(QStringLiteral("30000"));
    f.setItems({QStringLiteral("13800138000"), QStringLiteral("13900139000"), QStringLiteral("13700137000")});
    f.option("Option2")->setChecked(true);
    f.closeAnswer = Answer::Yes;
    f.onPause = [&](int pause) {
        if (pause == 1)
            f.window.close();
    };

    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(0, f.command5(), &QPushButton::click);
    QTimer watchdog; // a hang fails the test instead of blocking it
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, &QCoreApplication::quit);
    watchdog.start(60000);
    QApplication::exec();
    watchdog.stop();

    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!f.window.isVisible());
    QCOMPARE(f.lookups().size(), 1);
    QCOMPARE(resultFileLines(f.resultPath).size(), 1);
    QCOMPARE(f.messages(), QStringList{});
}

void tst_batch::goOnAfterPointsRanOut_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("是: from the third item") << true;
    QTest::newRow("否: the whole list again") << false;
}

void tst_batch::goOnAfterPointsRanOut()
{
    QFETCH(bool, yes);

    BatchFixture f;
    QVERIFY(f.ready);
    f.setItems(kFour);
    f.option("Option2")->setChecked(true);
    f.service.server().setPoints(TestService::demoMobile(), 2);
    f.command5()->click();
    const QStringList first = resultFileLines(f.resultPath);
    QCOMPARE(first.size(), 3);
    QCOMPARE(first[2], kFour[2] + u'-' + kNoPoints);
    QCOMPARE(f.questions, QStringList{}); // nothing to go on with the first time
    // The record says where, never what.
    QFile record(BatchStops().recordPath(f.resultPath));
    QVERIFY(record.open(QIODevice::ReadOnly));
    const QByteArray recorded = record.readAll();
    QVERIFY(!recorded.isEmpty());
    for (const QString &item : kFour)
        QVERIFY2(!recorded.contains(item.toUtf8()), recorded.constData());

    // Points bought; the same list into the same file again.
    f.service.server().setPoints(TestService::demoMobile(), 1000);
    f.service.server().clearRequests();
    f.shown.clear();
    f.answer = yes ? Answer::Yes : Answer::No;
    f.label2()->setText(QStringLiteral("earlier progress"));
    QStringList labelsInPauses;
    f.onPause = [&](int) { labelsInPauses << f.label2()->text(); };
    f.command5()->click();

    QCOMPARE(f.questions, QStringList{QStringLiteral("上次批量查询在第3个停止，是否从第3个继续？")});
    const QStringList sent = yes ? kFour.mid(2) : kFour;
    QCOMPARE(f.lookups(), mobLookups(sent));
    const QStringList lines = resultFileLines(f.resultPath);
    QCOMPARE(lines.mid(0, 3), first);
    const QStringList second = lines.mid(3);
    QCOMPARE(second.size(), sent.size());
    for (int i = 0; i < sent.size(); ++i)
        QVERIFY2(second[i].startsWith(sent[i] + u'-') && !second[i].endsWith(kNoPoints),
                 qPrintable(second[i]));
    QCOMPARE(f.logLines(), second); // the log starts empty either way
    // Label2 counts the list's own positions.
    const QStringList labels =
        yes ? QStringList{QStringLiteral("earlier progress"), QStringLiteral("正在查询第:  3  个")}
            : QStringList{QStringLiteral("earlier progress"), QStringLiteral("正在查询第:  1  个"),
                          QStringLiteral("正在查询第:  2  个"), QStringLiteral("正在查询第:  3  个")};
    QCOMPARE(labelsInPauses, labels);
    QCOMPARE(f.label2()->text(), QStringLiteral("正在查询第:  4  个"));
    QCOMPARE(f.messages(), QStringList{kEnd});

    // A run that reached the end leaves nothing to go on with.
    f.service.server().clearRequests();
    f.command5()->click();
    QCOMPARE(f.questions.size(), 1);
    QCOMPARE(f.lookups(), mobLookups(kFour));
}

void tst_batch::whereARunStopped_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("linesWritten"); // by the first run
    QTest::addColumn<int>("k");            // the position asked about; 0: no question

    QTest::newRow("stop reason for item 3") << "points" << 3 << 3;
    QTest::newRow("no JSON object for item 2") << "no json" << 2 << 2;
    QTest::newRow("result file unwritable before item 3") << "unwritable" << 2 << 3;
    QTest::newRow("window closed in item 2's pause") << "close 2" << 2 << 3;
    QTest::newRow("stop reason for item 1") << "no points" << 1 << 0;
    QTest::newRow("window closed in the last item's pause") << "close 4" << 4 << 0;
    QTest::newRow("ran to the end") << "" << 4 << 0;
    // The items answered then are not the list's first ones now, or went to another file.
    QTest::newRow("list replaced in item 1's pause") << "replace list" << 3 << 0;
    QTest::newRow("result file changed in item 1's pause") << "change file" << 1 << 0;
}

void tst_batch::whereARunStopped()
{
    QFETCH(QString, how);
    QFETCH(int, linesWritten);
    QFETCH(int, k);

    BatchFixture f;
    QVERIFY(f.ready);
    f.setItems(kFour);
    f.option("Option2")->setChecked(true);
    const QString aside = f.resultPath + QStringLiteral(".aside");
    standin::StandinServer &server = f.service.server();
    if (how == u"points") {
        server.setPoints(TestService::demoMobile(), 2);
    } else if (how == u"no points") {
        server.setPoints(TestService::demoMobile(), 0);
    } else if (how == u"no json") {
        standin::Fault fault;
        fault.kind = standin::Fault::Kind::Status;
        fault.status = 502;
        fault.body = "<html><body>502 Bad Gateway</body></html>";
        fault.path = QStringLiteral("/pcbatch/query_mob.php");
        fault.skip = 1;
        fault.count = 1;
        server.setFault(fault);
    } else if (how == u"unwritable") {
        // A folder where the result file was: it cannot be opened for item 3.
        f.onPause = [&](int pause) {
            if (pause == 2)
                QVERIFY(QFile::rename(f.resultPath, aside) && QDir().mkdir(f.resultPath));
        };
    } else if (how == u"replace list" || how == u"change file") {
        server.setPoints(TestService::demoMobile(), 2);
        f.onPause = [&](int pause) {
            if (pause != 1)
                return;
            if (how == u"replace list")
                f.setItems({kFour[1], kFour[0], kFour[2], kFour[3]}); // item 2 is kFour[0]
            else
                f.text4()->setText(f.dir.filePath(QStringLiteral("另一个结果.txt")));
        };
    } else if (how.startsWith(u"close ")) {
        f.closeAnswer = Answer::Yes; // to stop and quit
        const int inPause = how.mid(6).toInt();
        f.onPause = [&f, inPause](int pause) {
            if (pause == inPause)
                f.window.close();
        };
    }
    f.command5()->click();
    f.onPause = {};

    // The cause gone: points bought, the file back.
    if (how == u"unwritable")
        QVERIFY(QDir().rmdir(f.resultPath) && QFile::rename(aside, f.resultPath));
    QCOMPARE(resultFileLines(f.resultPath).size(), linesWritten);
    server.setPoints(TestService::demoMobile(), 1000);
    server.clearRequests();
    // A window of its own, as after the program was started again (a closed run leaves its
    // window without a start button to press).
    frmquery again;
    control<QLineEdit>(again, "Text5")->setText(QStringLiteral("10"));
    control<QLineEdit>(again, "Text4")->setText(f.resultPath);
    control<QListWidget>(again, "List1")->addItems(kFour);
    control<QRadioButton>(again, "Option2")->setChecked(true);
    again.show();
    f.answer = Answer::Yes;
    control<QPushButton>(again, "Command5")->click();

    QCOMPARE(f.questions, k ? QStringList{askedAt(k)} : QStringList{});
    const QStringList sent = kFour.mid(k ? k - 1 : 0);
    QCOMPARE(f.lookups(), mobLookups(sent));
    QCOMPARE(resultFileLines(f.resultPath).size(), linesWritten + sent.size());
}

void tst_batch::resultFileAfterTheStop_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("k");         // the position asked about; 0: no go-on question
    QTest::addColumn<bool>("changed");  // the question on a changed file instead
    QTest::addColumn<Answer>("answer"); // to either question

    // The first run stops at item 3 (no points left); its record is saved there.
    QTest::newRow("unchanged") << "" << 3 << false << Answer::Yes;
    // Lines written after the record was last saved (the program killed before it saved it
    // again) move it on: the file is the journal, each line the next item's answer.
    QTest::newRow("the next item's line more") << "append next" << 4 << false << Answer::Yes;
    QTest::newRow("every item's line in the file") << "append both" << 0 << false << Answer::Yes;
    // Anything else is told, never guessed: from item 1, or no run.
    QTest::newRow("another item's line more") << "append other" << 0 << true << Answer::Yes;
    QTest::newRow("a part of a line more") << "append part" << 0 << true << Answer::Yes;
    QTest::newRow("a note added by hand") << "append note" << 0 << true << Answer::Yes;
    QTest::newRow("a UTF-8 mark put in front") << "mark" << 0 << true << Answer::Yes;
    QTest::newRow("the last line edited") << "edit" << 0 << true << Answer::Yes;
    QTest::newRow("cut by a line") << "cut line" << 0 << true << Answer::Yes;
    QTest::newRow("cut by one byte") << "cut byte" << 0 << true << Answer::Yes;
    QTest::newRow("a note added by hand, 否: no run") << "append note" << 0 << true << Answer::No;
    QTest::newRow("cut by a line, Esc: no run") << "cut line" << 0 << true << Answer::Cancelled;
    QTest::newRow("deleted: a new start") << "delete" << 0 << false << Answer::Yes;
}

void tst_batch::resultFileAfterTheStop()
{
    QFETCH(QString, change);
    QFETCH(int, k);
    QFETCH(bool, changed);
    QFETCH(Answer, answer);

    BatchFixture f;
    QVERIFY(f.ready);
    f.setItems(kFour);
    f.option("Option2")->setChecked(true);
    f.service.server().setPoints(TestService::demoMobile(), 2);
    f.command5()->click();
    QCOMPARE(resultFileLines(f.resultPath).size(), 3);

    QFile file(f.resultPath);
    const qint64 size = file.size();
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    const auto lineOf = [](const QString &item) {
        return (item + QStringLiteral("-移动-北京-北京\r\n")).toUtf8();
    };
    QByteArray after = before;
    if (change == u"append next")
        after += lineOf(kFour[2]);
    else if (change == u"append both")
        after += lineOf(kFour[2]) + lineOf(kFour[3]);
    else if (change == u"append other")
        after += lineOf(kFour[0]);
    else if (change == u"append part")
        after += lineOf(kFour[2]).chopped(2); // no line end yet
    else if (change == u"append note")
        after += QStringLiteral("备注\r\n").toUtf8();
    else if (change == u"mark")
        after.prepend("\xef\xbb\xbf");
    else if (change == u"edit")
        after[after.size() - 4] = 'X'; // in the stopping item's line, its length kept
    else if (change == u"cut line")
        after.chop((kFour[2] + u'-' + kNoPoints + QStringLiteral("\r\n")).toUtf8().size());
    else if (change == u"cut byte")
        after.chop(1);
    if (change == u"delete") {
        QVERIFY(file.remove());
    } else if (after != before) {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(after), qint64(after.size()));
        file.close();
    }
    QVERIFY(change.isEmpty() || change == u"delete" || after != before);
    Q_UNUSED(size);

    f.service.server().setPoints(TestService::demoMobile(), 1000);
    f.service.server().clearRequests();
    f.shown.clear();
    f.answer = answer;
    f.command5()->click();

    const QString changedQuestion =
        QStringLiteral("上次批量查询在第3个停止，但此后结果文件已被改动，无法确定从哪一个继续：") +
        f.resultPath + QStringLiteral("\n是否从第1个开始查询？选“否”则不开始查询。");
    QCOMPARE(f.questions, changed ? QStringList{changedQuestion}
                          : k     ? QStringList{askedAt(k)}
                                  : QStringList{});
    if (changed && answer != Answer::Yes) {
        // Nothing sent, nothing written, the record kept for another start.
        QCOMPARE(f.lookups(), QStringList{});
        QCOMPARE(f.messages(), QStringList{});
        QCOMPARE(test::readNarrowText(f.resultPath).toUtf8(), after);
        QCOMPARE(BatchStops().read(f.resultPath)->next, 3);
        QVERIFY(f.command5()->isEnabled());
        return;
    }
    const QStringList sent = kFour.mid(k ? k - 1 : 0);
    QCOMPARE(f.lookups(), mobLookups(sent));
    QCOMPARE(f.messages(), QStringList{kEnd});
}

void tst_batch::recordOfAnEarlierVersion_data()
{
    // Records as the program's two earlier versions wrote them, each at the end of a real run over
    // kFour into a result file, which the account's two points stopped at item 3
    // (tests/data/batch-stop-result.txt, the same bytes both times). Version 1 kept no anchor: it
    // was saved after every item; version 2 kept the anchor without the bytes before it.
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("more"); // lines added to the result file before the program reads it
    QTest::addColumn<bool>("yes");
    QTest::addColumn<int>("k");
    QTest::newRow("version 1, 是") << "batch-stop-1.stop"
                                   << "" << true << 3;
    QTest::newRow("version 1, 否") << "batch-stop-1.stop"
                                   << "" << false << 3;
    QTest::newRow("version 2, 是") << "batch-stop-2.stop"
                                   << "" << true << 3;
    QTest::newRow("version 2 and the next item's line after its anchor")
        << "batch-stop-2.stop"
        << "13700137000-移动-北京-北京" << true << 4;
}

void tst_batch::recordOfAnEarlierVersion()
{
    QFETCH(QString, record);
    QFETCH(QString, more);
    QFETCH(bool, yes);
    QFETCH(int, k);

    BatchFixture f;
    QVERIFY(f.ready);
    QFile result(QStringLiteral(ZELVAR_TEST_DATA_DIR "/batch-stop-result.txt"));
    QVERIFY(result.open(QIODevice::ReadOnly));
    QByteArray resultBytes = result.readAll();
    if (!more.isEmpty())
        resultBytes += (more + QStringLiteral("\r\n")).toUtf8();
    {
        QFile out(f.resultPath);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(resultBytes), qint64(resultBytes.size()));
    }
    // The record as written, only its path line pointing at this test's result file.
    QFile old(QStringLiteral(ZELVAR_TEST_DATA_DIR "/") + record);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = old.readAll().split('\n');
    QVERIFY(lines.value(1).startsWith("path "));
    lines[1] = "path " + QUrl::toPercentEncoding(f.resultPath, "/");
    const BatchStops stops;
    QVERIFY(QDir().mkpath(stops.folder()));
    {
        QFile out(stops.recordPath(f.resultPath));
        QVERIFY(out.open(QIODevice::WriteOnly));
        const QByteArray text = lines.join('\n');
        QCOMPARE(out.write(text), qint64(text.size()));
    }

    f.setItems(kFour);
    f.option("Option2")->setChecked(true);
    f.answer = yes ? Answer::Yes : Answer::No;
    QByteArray recordAtQuestion;
    setQuestionAnswerer([&](const QString &text) {
        f.questions << text;
        QFile now(stops.recordPath(f.resultPath));
        if (now.open(QIODevice::ReadOnly))
            recordAtQuestion = now.readAll();
        return f.answer;
    });
    f.command5()->click();

    QCOMPARE(f.questions, QStringList{askedAt(k)});
    // Converted once, into today's version, anchored where the file ended when it was read.
    QVERIFY2(recordAtQuestion.startsWith("zelvar batch stop 3\n"), recordAtQuestion.constData());
    QVERIFY2(recordAtQuestion.contains("\nsize 116\n"), recordAtQuestion.constData());
    const QStringList sent = kFour.mid(yes ? k - 1 : 0);
    QCOMPARE(f.lookups(), mobLookups(sent));
    const QStringList after = resultFileLines(f.resultPath);
    QCOMPARE(after.size(), 3 + (more.isEmpty() ? 0 : 1) + sent.size());
    QCOMPARE(f.messages(), QStringList{kEnd});
}

void tst_batch::recordThatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("link to /dev/zero") << "zero"; // would be read for ever
    QTest::newRow("FIFO") << "fifo";              // would block the start for good
    QTest::newRow("folder") << "folder";
    QTest::newRow("1 MB of junk") << "junk";
}

void tst_batch::recordThatIsNoRegularFile()
{
    QFETCH(QString, what);

    BatchFixture f;
    QVERIFY(f.ready);
    const BatchStops stops;
    const QString record = stops.recordPath(f.resultPath);
    QVERIFY(QDir().mkpath(stops.folder()));
    if (what == u"zero") {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), record));
    } else if (what == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(record).constData(), 0600), 0);
    } else if (what == u"folder") {
        QVERIFY(QDir().mkdir(record));
    } else {
        QFile junk(record);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        QCOMPARE(junk.write(QByteArray(1 << 20, 'j')), qint64(1 << 20));
    }
    QVERIFY(QFile(f.resultPath).open(QIODevice::WriteOnly)); // the result file is there
    f.setItems(kFour);
    f.option("Option2")->setChecked(true);
    // No question, and the run goes on as without a record. At the second start only a
    // record saved in the place of the junk is asked about (and declined).
    for (int run = 0; run < 2; ++run) {
        f.service.server().setPoints(TestService::demoMobile(), 2);
        f.service.server().clearRequests();
        f.shown.clear();
        f.questions.clear();
        f.command5()->click();
        QCOMPARE(f.questions, run == 1 && what == u"junk" ? QStringList{askedAt(3)} : QStringList{});
        QCOMPARE(f.lookups(), mobLookups(kFour.mid(0, 3)));
        QCOMPARE(f.messages(), QStringList{kNoPoints});
    }
    // What is no regular file is left as it was; junk in a regular file is replaced.
    const QFileInfo after(record);
    if (what == u"zero")
        QCOMPARE(after.symLinkTarget(), QStringLiteral("/dev/zero"));
    else if (what == u"fifo")
        QVERIFY(!after.isFile() && !after.isDir() && after.exists());
    else if (what == u"folder")
        QVERIFY(after.isDir());
    else
        QVERIFY(stops.read(f.resultPath));
    QCOMPARE(stops.dropStale(), 0);
    QVERIFY(QFileInfo::exists(record) || QFileInfo(record).isSymLink());
}

void tst_batch::noQuestionForAnotherRun_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("asked");

    QTest::newRow("nothing changed") << "" << true;
    QTest::newRow("another item in the list") << "item" << false;
    QTest::newRow("the same items in another order") << "order" << false;
    QTest::newRow("one item more") << "more" << false;
    QTest::newRow("another kind") << "kind" << false;
    QTest::newRow("another result file") << "file" << false;
    QTest::newRow("another list ran into the file since") << "between" << false;
}

void tst_batch::noQuestionForAnotherRun()
{
    QFETCH(QString, change);
    QFETCH(bool, asked);

    BatchFixture f;
    QVERIFY(f.ready);
    f.setItems(kFour);
    f.option("Option2")->setChecked(true);
    f.service.server().setPoints(TestService::demoMobile(), 2);
    f.command5()->click();
    QCOMPARE(resultFileLines(f.resultPath).size(), 3);
    f.service.server().setPoints(TestService::demoMobile(), 1000);

    QStringList items = kFour;
    QString endpoint = QStringLiteral("/pcbatch/query_mob.php mob=");
    if (change == u"item") {
        items[3] = QStringLiteral("13300000000");
    } else if (change == u"order") {
        std::swap(items[0], items[1]);
    } else if (change == u"more") {
        items << QStringLiteral("13300000000");
    } else if (change == u"kind") {
        f.option("Option3")->setChecked(true);
        endpoint = QStringLiteral("/pcbatch/query_ip.php ip=");
    } else if (change == u"file") {
        f.text4()->setText(f.dir.filePath(QStringLiteral("另一个结果.txt")));
    } else if (change == u"between") {
        f.setItems({QStringLiteral("13300000000"), QStringLiteral("18600000000")});
        f.command5()->click();
        QCOMPARE(f.questions, QStringList{});
    }
    f.setItems(items);
    f.service.server().clearRequests();
    f.answer = Answer::Yes;
    f.command5()->click();

    QCOMPARE(f.questions, asked ? QStringList{askedAt(3)} : QStringList{});
    QStringList expected;
    for (const QString &item : items.mid(asked ? 2 : 0))
        expected << endpoint + item;
    QCOMPARE(f.lookups(), expected);
}

void tst_batch::goOnTwice()
{
    // A run that went on from item 3 and stopped again at item 4 is asked about item 4.
    BatchFixture f;
    QVERIFY(f.ready);
    const QStringList items = kFour + QStringList{QStringLiteral("13300000000")};
    f.setItems(items);
    f.option("Option2")->setChecked(true);
    f.answer = Answer::Yes;
    f.service.server().setPoints(TestService::demoMobile(), 2);
    f.command5()->click();
    f.service.server().setPoints(TestService::demoMobile(), 1);
    f.command5()->click();
    f.service.server().setPoints(TestService::demoMobile(), 1000);
    f.command5()->click();

    QCOMPARE(f.questions, (QStringList{askedAt(3), askedAt(4)}));
    QCOMPARE(f.lookups(), mobLookups(items.mid(0, 3) + items.mid(2, 2) + items.mid(3)));
    const QStringList lines = resultFileLines(f.resultPath);
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines[2], items[2] + u'-' + kNoPoints);
    QCOMPARE(lines[4], items[3] + u'-' + kNoPoints);
    QVERIFY2(lines[6].startsWith(items[4] + u'-') && !lines[6].endsWith(kNoPoints), qPrintable(lines[6]));
    QCOMPARE(f.messages(), (QStringList{kNoPoints, kNoPoints, kEnd}));
}

void tst_batch::realQuestionBox_data()
{
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("from"); // the item the run goes on from; 0: no run at all
    QTest::addColumn<bool>("chineseQtTexts");
    QTest::newRow("是") << QStringLiteral("是") << 3 << false;
    QTest::newRow("否") << QStringLiteral("否") << 1 << false;
    // "I do not want this": no request, no line, the record kept.
    QTest::newRow("Escape") << QStringLiteral("Escape") << 0 << false;
    QTest::newRow("the box's close button") << QStringLiteral("close") << 0 << false;
    // Last: the translation stays installed for the rest of the run.
    QTest::newRow("是, Qt's Chinese texts loaded") << QStringLiteral("是") << 3 << true;
}

void tst_batch::realQuestionBox()
{
    QFETCH(QString, press);
    QFETCH(int, from);
    QFETCH(bool, chineseQtTexts);
    if (chineseQtTexts)
        QVERIFY(installChineseQtTexts());

    BatchFixture f;
    QVERIFY(f.ready);
    f.setItems(kFour);
    f.option("Option2")->setChecked(true);
    f.service.server().setPoints(TestService::demoMobile(), 2);
    f.command5()->click();
    f.service.server().setPoints(TestService::demoMobile(), 1000);
    f.service.server().clearRequests();

    setQuestionAnswerer({}); // Qt's own box from here on
    struct Seen {
        QString text, title, defaultButton;
        QStringList buttons;
        QMessageBox::Icon icon = QMessageBox::Warning;
        Qt::TextFormat format = Qt::AutoText;
        bool modal = false;
    } seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        seen.text = box->text();
        seen.title = box->windowTitle();
        seen.icon = box->icon();
        seen.format = box->textFormat();
        seen.modal = box->isModal();
        if (box->defaultButton())
            seen.defaultButton = box->defaultButton()->text();
        QAbstractButton *toPress = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            seen.buttons << button->text();
            if (button->text() == press)
                toPress = button;
        }
        seen.buttons.sort();
        if (press == u"Escape")
            QTest::keyClick(box, Qt::Key_Escape);
        else if (press == u"close")
            box->close(); // as the window manager's close button does
        else if (toPress)
            toPress->click();
        else
            box->reject(); // the test fails on the buttons below
    });
    poll.start();
    f.command5()->click();

    QCOMPARE(seen.text, QStringLiteral("上次批量查询在第3个停止，是否从第3个继续？"));
    QCOMPARE(seen.buttons, (QStringList{QStringLiteral("否"), QStringLiteral("是")}));
    QCOMPARE(seen.defaultButton, QStringLiteral("是"));
    QCOMPARE(seen.title, QStringLiteral("Zelvar"));
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QCOMPARE(seen.format, Qt::PlainText);
    QVERIFY(seen.modal);
    const int linesBefore = 3;
    if (from == 0) {
        QCOMPARE(f.lookups(), QStringList{});
        QCOMPARE(resultFileLines(f.resultPath).size(), linesBefore);
        QCOMPARE(f.messages(), QStringList{kNoPoints}); // the first run's, nothing more
        QCOMPARE(BatchStops().read(f.resultPath)->next, 3);
        QVERIFY(f.command5()->isEnabled());
        return;
    }
    QCOMPARE(f.lookups(), mobLookups(kFour.mid(from - 1)));
    QCOMPARE(resultFileLines(f.resultPath).size(), linesBefore + 4 - (from - 1));
    QCOMPARE(f.messages().last(), kEnd);
}

void tst_batch::stopDuringAPause()
{
    BatchFixture f;
    QVERIFY(f.ready);
    f.text5()->setText(QStringLiteral("30000")); // a pause the stop must cut short
    f.setItems(kFour);
    f.option("Option2")->setChecked(true);
    f.onPause = [&](int pause) {
        if (pause == 1) {
            QVERIFY(f.command6()->isEnabled());
            f.command6()->click();
        }
    };

    QElapsedTimer clock;
    clock.start();
    f.command5()->click();

    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(f.lookups(), mobLookups(kFour.mid(0, 1))); // nothing sent after the stop
    const QStringList lines = resultFileLines(f.resultPath);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith(kFour[0] + u'-'), qPrintable(lines[0]));
    QCOMPARE(f.messages(), QStringList{QStringLiteral("批量查询已在第2个停止")});
    QCOMPARE(f.shown[0].fileLines, lines); // the line was in the file before the message
    QCOMPARE(f.label2()->text(), QStringLiteral("正在查询第:  1  个"));
    QVERIFY(f.command5()->isEnabled());
    QVERIFY(!f.command6()->isEnabled());
    const std::optional<BatchStop> stop = BatchStops().read(f.resultPath);
    QVERIFY(stop);
    QCOMPARE(stop->next, 2);

    // The next start offers to go on from the second item, and does.
    f.text5()->setText(QStringLiteral("10"));
    f.onPause = {};
    f.shown.clear();
    f.service.server().clearRequests();
    f.answer = Answer::Yes;
    f.command5()->click();
    QCOMPARE(f.questions, QStringList{askedAt(2)});
    QCOMPARE(f.lookups(), mobLookups(kFour.mid(1)));
    QCOMPARE(resultFileLines(f.resultPath).size(), 4);
    QCOMPARE(f.messages(), QStringList{kEnd});
}

void tst_batch::stopButtonOnlyWhileARunGoesOn()
{
    BatchFixture f;
    QVERIFY(f.ready);
    QVERIFY(!f.command6()->isEnabled());
    f.setItems(kFour.mid(0, 3));
    f.option("Option2")->setChecked(true);
    QList<bool> stopEnabled;
    f.onPause = [&](int) { stopEnabled << f.command6()->isEnabled(); };
    f.command5()->click();
    QCOMPARE(stopEnabled, (QList<bool>{true, true, true}));
    QVERIFY(!f.command6()->isEnabled());
    QCOMPARE(f.messages(), QStringList{kEnd});

    // Stopped by the service's own rule: the button goes off again too.
    f.service.server().setPoints(TestService::demoMobile(), 0);
    f.shown.clear();
    f.command5()->click();
    QCOMPARE(f.messages(), QStringList{kNoPoints});
    QVERIFY(!f.command6()->isEnabled());
    QVERIFY(f.command5()->isEnabled());
}

void tst_batch::stopIsSeenAndTheBarTellsNoTimeLeft_data()
{
    QTest::addColumn<QString>("how");     // the stop button while item 5 is out, or no points for it
    QTest::addColumn<QString>("summary"); // the bar once the run is over (1381111 is a block unknown)
    QTest::addColumn<int>("next");        // the item the record goes on with
    QTest::addColumn<QString>("message");
    QTest::newRow("stop pressed during a slow request")
        << "stop" << QStringLiteral("已停止 5/7：成功 4 条，失败 1 条") << 6
        << QStringLiteral("批量查询已在第6个停止");
    QTest::newRow("no points left for item 5")
        << "points" << QStringLiteral("已停止 5/7：成功 4 条，失败 1 条") << 5 << kNoPoints;
}

void tst_batch::stopIsSeenAndTheBarTellsNoTimeLeft()
{
    QFETCH(QString, how);
    QFETCH(QString, summary);
    QFETCH(int, next);
    QFETCH(QString, message);

    BatchFixture f;
    QVERIFY(f.ready);
    QStringList items = kFour;
    items << QStringLiteral("13811112222") << QStringLiteral("13822223333") << QStringLiteral("13833334444");
    f.setItems(items);
    f.option("Option2")->setChecked(true);
    standin::Fault slow; // item 5 is answered late
    slow.kind = standin::Fault::Kind::Delay;
    slow.delayMs = 1500;
    slow.path = QStringLiteral("/pcbatch/query_mob.php");
    slow.skip = 4;
    slow.count = 1;
    f.service.server().setFault(slow);
    if (how == u"points")
        f.service.server().setPoints(TestService::demoMobile(), 4);
    QString barBefore;
    f.onPause = [&](int pause) {
        if (pause == 4)
            barBefore = f.progressBar()->text();
    };
    bool pressed = false;
    bool disabledAtOnce = false;
    QString captionAtOnce;
    QTimer press; // during item 5's request
    press.setInterval(10);
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (how != u"stop" || pressed || f.lookups().size() < 5)
            return;
        pressed = true;
        f.command6()->click();
        disabledAtOnce = !f.command6()->isEnabled();
        captionAtOnce = f.command6()->text();
    });
    press.start();
    f.command5()->click();
    press.stop();

    // The bar had a time left in the pause before, and has none once the run is over.
    QVERIFY2(barBefore.startsWith(QStringLiteral("3/7 剩余约 ")), qPrintable(barBefore));
    QCOMPARE(f.progressBar()->value(), 5);
    QCOMPARE(f.progressBar()->text(), summary);
    QCOMPARE(f.messages(), QStringList{message});
    QCOMPARE(f.lookups(), mobLookups(items.mid(0, 5)));
    if (how == u"stop") {
        QVERIFY(pressed);
        QVERIFY(disabledAtOnce);
        QCOMPARE(captionAtOnce, QStringLiteral("正在停止…"));
        QCOMPARE(resultFileLines(f.resultPath).size(), 5); // the item in flight is written
    }
    QCOMPARE(f.command6()->text(), QStringLiteral("停止查询"));
    QVERIFY(!f.command6()->isEnabled());
    QVERIFY(f.command5()->isEnabled());
    QCOMPARE(BatchStops().read(f.resultPath)->next, next);
}

void tst_batch::stopOnTheLastItemIsAnEnd()
{
    // A stop clicked while the last item is under way leaves nothing to go on with.
    BatchFixture f;
    QVERIFY(f.ready);
    f.setItems(kFour.mid(0, 2));
    f.option("Option2")->setChecked(true);
    f.onPause = [&](int pause) {
        if (pause == 2)
            f.command6()->click();
    };
    f.command5()->click();
    QCOMPARE(f.lookups().size(), 2);
    QCOMPARE(f.messages(), QStringList{kEnd});
    QVERIFY(!BatchStops().read(f.resultPath));
}

void tst_batch::progressBarFollowsTheRun()
{
    BatchFixture f;
    QVERIFY(f.ready);
    const QStringList items{QStringLiteral("13800138000"), QStringLiteral("13900139000"),
                            QStringLiteral("13700137000"), QStringLiteral("13812345678"),
                            QStringLiteral("13811112222")};
    f.setItems(items);
    f.option("Option2")->setChecked(true);
    struct Seen {
        int value, maximum;
        QString text, label;
    };
    QList<Seen> seen;
    f.onPause = [&](int) {
        seen << Seen{f.progressBar()->value(), f.progressBar()->maximum(), f.progressBar()->text(),
                     f.label2()->text()};
    };
    f.command5()->click();

    QCOMPARE(seen.size(), 5);
    // In the pause after item n the bar still shows n - 1, as Label2 does.
    for (int n = 1; n <= 5; ++n) {
        const Seen &s = seen[n - 1];
        QCOMPARE(s.maximum, 5);
        QCOMPARE(s.value, n - 1);
        const QString position = QStringLiteral("%1/5").arg(n - 1);
        if (n - 1 < kItemsBeforeEstimate)
            QCOMPARE(s.text, position); // no pace yet
        else
            QVERIFY2(s.text.startsWith(position + QStringLiteral(" 剩余约 ")) && s.text.endsWith(u'秒'),
                     qPrintable(s.text));
        if (n > 1)
            QCOMPARE(s.label, progressText(n - 1));
    }
    // At the end the bar says what the run did: the last number is unknown to the service.
    QCOMPARE(f.progressBar()->value(), 5);
    QCOMPARE(f.progressBar()->text(), QStringLiteral("完成 5/5：成功 4 条，失败 1 条"));
    QVERIFY(resultFileLines(f.resultPath).last().startsWith(items.last() + QStringLiteral("-未找到")));
}

void tst_batch::progressBarKeepsItsText()
{
    // The bar's text is shown throughout a run, whatever the bar is spared while it is held.
    BatchFixture f;
    QVERIFY(f.ready);
    f.setItems(kFour.mid(0, 3));
    f.option("Option2")->setChecked(true);
    QList<bool> shown;
    f.onPause = [&](int) { shown << f.progressBar()->isTextVisible(); };
    f.command5()->click();
    QCOMPARE(shown, QList<bool>(3, true));
    QVERIFY(f.progressBar()->isTextVisible());
}

void tst_batch::progressReadWhileTheNextReplyIsAwaited()
{
    // Whatever runs while the second item's slow reply is awaited (a screen reader's question,
    // a repaint) reads the progress of the first item, done and paused after.
    BatchFixture f;
    QVERIFY(f.ready);
    f.setItems(kFour.mid(0, 2));
    f.option("Option2")->setChecked(true);
    standin::Fault slow;
    slow.kind = standin::Fault::Kind::Delay;
    slow.delayMs = 1500;
    slow.path = QStringLiteral("/pcbatch/query_mob.php");
    slow.skip = 1;
    slow.count = 1;
    f.service.server().setFault(slow);
    struct Seen {
        QString label;
        int bar = -1;
        QString barText;
        int requests = 0;
        bool inPause = true;
    };
    std::optional<Seen> seen;
    QTimer reader;
    reader.setSingleShot(true);
    QObject::connect(&reader, &QTimer::timeout, [&] {
        seen = Seen{f.label2()->text(), f.progressBar()->value(), f.progressBar()->text(),
                    int(f.lookups().size()), currentWaitableTimer() != nullptr};
    });
    f.onPause = [&](int pause) {
        if (pause == 1)
            reader.start(60); // the 10 ms pause is over long before, the reply far from in
    };
    f.command5()->click();

    QVERIFY(seen.has_value());
    QVERIFY(!seen->inPause);
    QCOMPARE(seen->requests, 2);
    QCOMPARE(seen->label, progressText(1));
    QCOMPARE(seen->bar, 1);
    QCOMPARE(seen->barText, QStringLiteral("1/2"));
    QCOMPARE(f.messages(), QStringList{kEnd});
}

void tst_batch::progressTexts_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("doneThisRun");
    QTest::addColumn<int>("elapsedMs");
    QTest::addColumn<QString>("text");
    QTest::newRow("two done: no estimate") << 2 << 400 << 2 << 1000 << "2/400";
    QTest::newRow("three done") << 3 << 12 << 3 << 6000 << "3/12 剩余约 18秒";
    QTest::newRow("minutes and seconds") << 12 << 400 << 12 << 6185 << "12/400 剩余约 3分20秒";
    QTest::newRow("rounded up") << 3 << 400 << 3 << 1500 << "3/400 剩余约 3分19秒";
    QTest::newRow("hours") << 10 << 7210 << 10 << 10000 << "10/7210 剩余约 2小时0分";
    QTest::newRow("went on from the 101st: its pace only")
        << 103 << 200 << 3 << 3000 << "103/200 剩余约 1分37秒";
    QTest::newRow("the end") << 400 << 400 << 400 << 60000 << "400/400";
}

void tst_batch::progressTexts()
{
    QFETCH(int, position);
    QFETCH(int, total);
    QFETCH(int, doneThisRun);
    QFETCH(int, elapsedMs);
    QFETCH(QString, text);
    const auto left = timeLeft(doneThisRun, total - position, std::chrono::milliseconds(elapsedMs));
    QCOMPARE(progressBarText(position, total, left), text);
}

void tst_batch::attentionWhenTheWindowIsNotActive_data()
{
    QTest::addColumn<bool>("elsewhere");
    QTest::addColumn<bool>("pointsRunOut"); // a stop instead of the end
    QTest::newRow("active window, end") << false << false;
    QTest::newRow("another window active, end") << true << false;
    QTest::newRow("another window active, stop") << true << true;
}

void tst_batch::attentionWhenTheWindowIsNotActive()
{
    QFETCH(bool, elsewhere);
    QFETCH(bool, pointsRunOut);

    BatchFixture f;
    QVERIFY(f.ready);
    QList<QWidget *> asked;
    setAttentionRecorder([&](QWidget &window) { asked << &window; });
    auto restore = qScopeGuard([] { setAttentionRecorder({}); });
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QWidget other;
    if (elsewhere) {
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(!f.window.isActiveWindow());
    }
    if (pointsRunOut)
        f.service.server().setPoints(TestService::demoMobile(), 1);
    f.setItems(kFour.mid(0, 3));
    f.option("Option2")->setChecked(true);
    f.command5()->click();

    QCOMPARE(f.messages(), QStringList{pointsRunOut ? kNoPoints : kEnd});
    QCOMPARE(asked, elsewhere ? QList<QWidget *>{&f.window} : QList<QWidget *>{});
    // A message before any run (the preconditions) asks for nothing.
    asked.clear();
    f.setItems({});
    f.command5()->click();
    QCOMPARE(asked, QList<QWidget *>{});
}

void tst_batch::existingResultFileIsAppendedTo()
{
    // 是 to "appended": the next run adds its lines after the earlier ones.
    BatchFixture f;
    QVERIFY(f.ready);
    QFile earlier(f.resultPath);
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier-line\r\n");
    earlier.close();
    const QString items = f.dir.filePath(QStringLiteral("items.txt"));
    QFile itemFile(items);
    QVERIFY(itemFile.open(QIODevice::WriteOnly));
    itemFile.write("13800138000\r\n13900139000\r\n");
    itemFile.close();
    setFileDialogShower(
        [&](const FileDialogRequest &request) { return request.save ? f.resultPath : items; });
    setFileDialogClock([t = qint64(0)]() mutable { return t += 1000; });
    auto restore = qScopeGuard([] {
        setFileDialogShower({});
        setFileDialogClock({});
    });
    f.answer = Answer::Yes;
    f.window.Command3_Click();
    QCOMPARE(f.questions, QStringList{kAppendQuestion});
    QCOMPARE(f.text4()->text(), f.resultPath);
    f.command5()->click();
    const QStringList lines = resultFileLines(f.resultPath);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("earlier-line"));
    QVERIFY(lines[1].startsWith(QStringLiteral("13800138000-")));
    QVERIFY(lines[2].startsWith(QStringLiteral("13900139000-")));
}

namespace {

// What the batch's controls last put on screen: Label2's text and the log's line count at their
// latest paint.
class PaintWatch : public QObject {
public:
    PaintWatch(QLabel &label, QPlainTextEdit &log) : m_label(label), m_log(log)
    {
        label.installEventFilter(this);
        log.viewport()->installEventFilter(this);
    }
    QString labelText;
    int logLines = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            if (watched == &m_label)
                labelText = m_label.text();
            else
                logLines = int(test::logLines(m_log).size());
        }
        return false;
    }

private:
    QLabel &m_label;
    QPlainTextEdit &m_log;
};

QStringList twelveMobiles()
{
    QStringList items;
    for (int i = 0; i < 12; ++i)
        items << QStringLiteral("1380013%1").arg(i, 4, 10, QLatin1Char('0'));
    return items;
}

} // namespace

void tst_batch::logAndProgressWholeWhenTheRunEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("done"); // items answered
    QTest::addColumn<QString>("message");
    QTest::newRow("ran to the end") << "" << 12 << kEnd;
    QTest::newRow("stopped by Command6 in the 5th pause")
        << "stop" << 5 << QStringLiteral("批量查询已在第6个停止");
    QTest::newRow("window closed in the 5th pause") << "close" << 5 << QString();
}

void tst_batch::logAndProgressWholeWhenTheRunEnds()
{
    QFETCH(QString, how);
    QFETCH(int, done);
    QFETCH(QString, message);

    // Items much faster than the window is painted: most of the run's lines and counts wait
    // for their showing.
    BatchFixture f;
    QVERIFY(f.ready);
    const QStringList items = twelveMobiles();
    f.setItems(items);
    f.option("Option2")->setChecked(true);
    PaintWatch painted(*f.label2(), *f.text1());
    if (!how.isEmpty()) {
        f.onPause = [&](int pause) {
            if (pause != 5)
                return;
            if (how == u"stop")
                f.command6()->click();
            else
                f.window.close();
        };
        f.closeAnswer = Answer::Yes;
    }
    struct AtMessage {
        QStringList log;
        QString label;
        int bar = -1;
        QString paintedLabel; // once the box's own event loop has run, as it does on screen
        int paintedLogLines = -1;
    };
    QList<AtMessage> atMessage;
    f.onMessage = [&](const MessageCall &) {
        AtMessage seen{f.logLines(), f.label2()->text(), f.progressBar()->value(), QString(), -1};
        QCoreApplication::processEvents();
        seen.paintedLabel = painted.labelText;
        seen.paintedLogLines = painted.logLines;
        atMessage << seen;
    };

    f.command5()->click();

    const QStringList lines = resultFileLines(f.resultPath);
    QCOMPARE(lines.size(), done);
    for (int i = 0; i < done; ++i)
        QVERIFY2(lines[i].startsWith(items[i] + u'-'), qPrintable(lines[i]));
    if (message.isEmpty()) {
        QCOMPARE(f.messages(), QStringList{});
        // The run returned: the window holds all of it.
        QCOMPARE(f.logLines(), lines);
        QCOMPARE(f.label2()->text(), progressText(done - 1)); // the close came inside the pause
        return;
    }
    QCOMPARE(f.messages(), QStringList{message});
    QCOMPARE(atMessage.size(), 1);
    // Every line and the last count are in the window when the box comes up, and on screen
    // behind it.
    QCOMPARE(atMessage[0].log, lines);
    QCOMPARE(atMessage[0].label, progressText(done));
    QCOMPARE(atMessage[0].bar, done);
    QCOMPARE(atMessage[0].paintedLabel, progressText(done));
    QCOMPARE(atMessage[0].paintedLogLines, done);
    QCOMPARE(f.logLines(), lines);
    QCOMPARE(f.label2()->text(), progressText(done));
}

void tst_batch::resultFileGoneDuringTheRun_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("removed") << "removed";
    QTest::newRow("renamed") << "renamed";
    QTest::newRow("replaced by another file") << "replaced";
}

void tst_batch::resultFileGoneDuringTheRun()
{
    QFETCH(QString, how);

    // The run keeps its file open, but writes where the path leads now: a line written to a
    // removed file would be lost with it.
    BatchFixture f;
    QVERIFY(f.ready);
    f.setItems(kFour);
    f.option("Option2")->setChecked(true);
    const QString aside = f.dir.filePath(QStringLiteral("改名.txt"));
    const QString other = QStringLiteral("另一个文件的一行");
    f.onPause = [&](int pause) {
        if (pause != 2)
            return;
        if (how == u"removed") {
            QVERIFY(QFile::remove(f.resultPath));
        } else if (how == u"renamed") {
            QVERIFY(QFile::rename(f.resultPath, aside));
        } else {
            const QString fresh = f.dir.filePath(QStringLiteral("新.txt"));
            QFile file(fresh);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(other.toUtf8() + "\r\n");
            file.close();
            QVERIFY(::rename(QFile::encodeName(fresh).constData(),
                             QFile::encodeName(f.resultPath).constData()) == 0);
        }
    };

    f.command5()->click();

    QCOMPARE(f.messages(), QStringList{kEnd});
    const QStringList logged = f.logLines();
    QCOMPARE(logged.size(), 4);
    const QStringList before = how == u"replaced" ? QStringList{other} : QStringList{};
    QCOMPARE(resultFileLines(f.resultPath), before + logged.mid(2));
    if (how == u"renamed")
        QCOMPARE(resultFileLines(aside), logged.mid(0, 2));
}

QTEST_MAIN(tst_batch)
#include "tst_batch.moc"
