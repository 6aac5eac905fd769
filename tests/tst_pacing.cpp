// The delay box check (typed and set from code) and the pause that keeps dispatching events.
#include "lookup/Pacing.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "support/Controls.h"
#include "support/CpuTime.h"

using namespace zelvar;

// Tests the delay box and the pause from the inside out: first the functions that judge and
// convert the delay text, then a real query window whose box runs that check on each change, and
// last the pause itself. The window tests catch messages through a recorder, which cleanup takes
// away again. The pause tests queue timers before calling WaitMs, because their handlers can run
// only if the pause dispatches events. Those handlers look at the running pause through
// currentWaitableTimer, which is null when no pause runs.
class tst_pacing : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    void check_data();
    void check();
    void value_data();
    void value();
    void batchPauseFallsBackTo100_data();
    void batchPauseFallsBackTo100();

    void delayBoxSetFromCode_data();
    void delayBoxSetFromCode();
    void typingPassesThroughIntermediateTexts();

    void pauseDispatchesEventsAndSleeps();
    void everyPauseHasItsOwnTimer();
    void nestedPauseKeepsTheOuterOne();
    void pauseAfterOneEndedEarlyKeepsItsLength_data();
    void pauseAfterOneEndedEarlyKeepsItsLength();
};

namespace {

using test::control;

const QString kTooSmall = QStringLiteral("填写值不能小于10");
const QString kTooLarge = QStringLiteral("填写值不能大于32767");

// One message as the recorder saw it, paired with the box's text at that moment, so a test can
// tell whether the reset came before or after the message.
struct Shown {
    QString message;
    QString boxText; // what the delay box held while the message was up
};

} // namespace

void tst_pacing::cleanup()
{
    // Qt Test calls this after each test function and data row, even a failed one. The recorders
    // hold references to a test's local window and list, so one left in place would write to
    // objects that are gone.
    setMessageRecorder({});
}

void tst_pacing::check_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("replacement");

    QTest::newRow("initial 50") << "50" << QString() << QString();
    QTest::newRow("exactly 10") << "10" << QString() << QString();
    QTest::newRow("9") << "9" << kTooSmall << "100";
    QTest::newRow("0") << "0" << kTooSmall << "100";
    QTest::newRow("negative") << "-20" << kTooSmall << "100";
    QTest::newRow("9.4 rounds to 9") << "9.4" << kTooSmall << "100";
    // Rounding comes before the range check: 9.5 becomes 10 and passes, while 9.4 above becomes 9
    // and is refused.
    QTest::newRow("9.5 rounds to 10") << "9.5" << QString() << QString();
    QTest::newRow("blanks around") << " 20 " << QString() << QString();
    QTest::newRow("exponent") << "1e3" << QString() << QString();
    // Empty text passes without a message, unlike the single blank below, so the box can be
    // cleared for retyping.
    QTest::newRow("empty while retyping") << "" << QString() << QString();
    QTest::newRow("blank only") << " " << kTooSmall << "100";
    QTest::newRow("letters") << "abc" << kTooSmall << "100";
    QTest::newRow("digits and letters") << "50ms" << kTooSmall << "100";
    QTest::newRow("largest") << "32767" << QString() << QString();
    // The upper limit is also checked after rounding: 32767.5 lies midway, goes to the even 32768
    // and is one too many.
    QTest::newRow("32767.5 rounds to 32768") << "32767.5" << kTooLarge << "32767";
    QTest::newRow("40000") << "40000" << kTooLarge << "32767";
    // Text outside what a double can hold still gets the message for its side: 1e400 is too large,
    // -1e400 too small, and 1e-400, which is nearly zero, too small.
    QTest::newRow("beyond a double") << "1e400" << kTooLarge << "32767";
    QTest::newRow("below a double") << "-1e400" << kTooSmall << "100";
    QTest::newRow("too tiny for a double") << "1e-400" << kTooSmall << "100";
}

void tst_pacing::check()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(QString, replacement);
    const DelayCheck result = checkDelayText(text, QLocale::c());
    QCOMPARE(result.message, message);
    QCOMPARE(result.replacement, replacement);
    QCOMPARE(result.accepted(), message.isEmpty());
}

void tst_pacing::value_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("ms"); // -1: no value

    QTest::newRow("50") << "C"
                        << "50" << 50;
    // A half goes to the even neighbour, so 12.5 gives 12 and not 13, while 13.5 gives 14.
    QTest::newRow("12.5 to even 12") << "C"
                                     << "12.5" << 12;
    QTest::newRow("13.5 to even 14") << "C"
                                     << "13.5" << 14;
    QTest::newRow("12.6") << "C"
                          << "12.6" << 13;
    QTest::newRow("group separator") << "C"
                                     << "1,000" << 1000;
    // The comma is the decimal sign here, so the text means 12.5, which again rounds to the even
    // 12.
    QTest::newRow("German decimal comma") << "de_DE"
                                          << "12,5" << 12;
    // The point groups thousands in German; read as a decimal point it would give 1, which is out
    // of range.
    QTest::newRow("German group point") << "de_DE"
                                        << "1.000" << 1000;
    QTest::newRow("below 10") << "C"
                              << "9" << -1;
    QTest::newRow("above 32767") << "C"
                                 << "32768" << -1;
    // The check accepts an empty box, but there is still no number to take from it.
    QTest::newRow("empty") << "C"
                           << "" << -1;
    QTest::newRow("letters") << "C"
                             << "abc" << -1;
}

void tst_pacing::value()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(int, ms);
    const std::optional<int> got = delayValue(text, QLocale(locale));
    // -1 can stand for "no value" because a valid delay is at least 10.
    QCOMPARE(got.value_or(-1), ms);
}

void tst_pacing::batchPauseFallsBackTo100_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("ms");
    QTest::newRow("in range") << "10" << 10;
    QTest::newRow("rounded") << "13.5" << 14;
    QTest::newRow("empty box") << "" << 100;
    QTest::newRow("letters") << "x" << 100;
    QTest::newRow("too small") << "3" << 100;
    // The batch falls back to 100 here as well, whereas the box check replaces a text that is too
    // large with 32767.
    QTest::newRow("too large") << "99999" << 100;
}

void tst_pacing::batchPauseFallsBackTo100()
{
    QFETCH(QString, text);
    QFETCH(int, ms);
    QCOMPARE(batchPauseMs(text, QLocale::c()), ms);
}

void tst_pacing::delayBoxSetFromCode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // empty: no box
    QTest::addColumn<QString>("finalText");

    QTest::newRow("0") << "0" << kTooSmall << "100";
    QTest::newRow("negative") << "-1" << kTooSmall << "100";
    QTest::newRow("exactly 10") << "10" << QString() << "10";
    QTest::newRow("letters") << "abc" << kTooSmall << "100";
    QTest::newRow("40000") << "40000" << kTooLarge << "32767";
    QTest::newRow("empty") << "" << QString() << "";
}

void tst_pacing::delayBoxSetFromCode()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(QString, finalText);

    frmquery window;
    // QLineEdit reports a change only when the text differs, so the rows avoid this starting value
    // of 50.
    QCOMPARE(control<QLineEdit>(window, "Text5")->text(), QStringLiteral("50"));
    QList<Shown> shown;
    // Runs while the message is being reported. A failed check in here leaves just the lambda, so
    // that message is not added to the list.
    setMessageRecorder([&](const MessageCall &call) {
        QCOMPARE(call.title, QStringLiteral("Zelvar"));
        QVERIFY(!call.warningIcon);
        shown << Shown{call.text, control<QLineEdit>(window, "Text5")->text()};
    });

    control<QLineEdit>(window, "Text5")->setText(text);

    // No event loop runs between setText and this line, so the check, the message and the reset
    // must all be done before setText returns.
    QCOMPARE(control<QLineEdit>(window, "Text5")->text(), finalText);
    if (message.isEmpty()) {
        QVERIFY(shown.isEmpty());
    } else {
        QCOMPARE(shown.size(), 1); // the reset text passes the check it runs again
        QCOMPARE(shown[0].message, message);
        QCOMPARE(shown[0].boxText, text); // the box is reset only after the message
    }
}

void tst_pacing::typingPassesThroughIntermediateTexts()
{
    frmquery window;
    window.show();
    QList<Shown> shown;
    setMessageRecorder([&](const MessageCall &call) {
        shown << Shown{call.text, control<QLineEdit>(window, "Text5")->text()};
    });

    QLineEdit *box = control<QLineEdit>(window, "Text5");
    box->setFocus();
    // With the 50 selected, the first key replaces it and the box passes through "1".
    box->selectAll();
    QTest::keyClick(box, Qt::Key_1);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].message, kTooSmall);
    QCOMPARE(shown[0].boxText, QStringLiteral("1"));
    QCOMPARE(box->text(), QStringLiteral("100"));

    // The 5 lands after the reset text: 1005 is in range, so no second box.
    QTest::keyClick(box, Qt::Key_5);
    QCOMPARE(box->text(), QStringLiteral("1005"));
    QCOMPARE(shown.size(), 1);

    // Deleting everything to retype passes through the empty box silently.
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->text(), QString());
    QCOMPARE(shown.size(), 1);
    // The keys arrive one by one: "2" is refused and becomes "100", then "0" is appended, which
    // makes "1000" and not "20".
    QTest::keyClicks(box, "20");
    QCOMPARE(shown.size(), 2); // "2" alone is below 10
    QCOMPARE(shown[1].boxText, QStringLiteral("2"));
    QCOMPARE(box->text(), QStringLiteral("1000"));
}

void tst_pacing::pauseDispatchesEventsAndSleeps()
{
    QPushButton button(QStringLiteral("click"));
    button.show();
    QSignalSpy clicks(&button, &QPushButton::clicked);

    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(5);
    // The click is sent from a timer handler during the pause, and on the second tick only, so
    // exactly one click is expected.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        if (ticks == 2)
            QTest::mouseClick(&button, Qt::LeftButton);
    });
    ticker.start();

    QElapsedTimer clock;
    clock.start();
    WaitMs(50);
    const qint64 elapsed = clock.elapsed();
    // Stopped here so that its ticks add no processor time to the second measurement.
    ticker.stop();

    // Loose bounds only: about 50 ms, and the test's own timer kept firing meanwhile.
    QVERIFY2(elapsed >= 45, qPrintable(QString::number(elapsed)));
    QVERIFY2(elapsed < 2000, qPrintable(QString::number(elapsed)));
    // A 5 ms ticker could fire about ten times in 50 ms; three are enough to pass on a busy
    // machine.
    QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
    QCOMPARE(clicks.count(), 1);

    // Sleeping, not spinning: the pause used far less processor time than wall time.
    // (Measured on this thread only; a spinning loop would burn the whole 200 ms.)
    QElapsedTimer wall;
    const double cpuStart = test::processCpuMs();
    wall.start();
    WaitMs(200);
    const double cpuMs = test::processCpuMs() - cpuStart;
    // For a pause of 200 ms the limit is about 100 ms of processor time.
    QVERIFY2(cpuMs < 0.5 * double(wall.elapsed()), qPrintable(QString::number(cpuMs)));
}

void tst_pacing::everyPauseHasItsOwnTimer()
{
    QCOMPARE(currentWaitableTimer(), nullptr);

    QList<int> serials;
    QList<bool> held;
    // Called from the event loop inside a pause, it notes which timer object is current and
    // whether that object holds its timer at that point.
    auto look = [&] {
        clswaitabletimer *current = currentWaitableTimer();
        QVERIFY(current);
        serials << current->serial();
        held << current->holdsTimer();
    };

    // Queued before the pause starts, so it fires once WaitMs begins to dispatch events.
    QTimer::singleShot(0, look);
    WaitMs(20);
    QCOMPARE(currentWaitableTimer(), nullptr);
    QTimer::singleShot(0, look);
    WaitMs(20);
    QCOMPARE(currentWaitableTimer(), nullptr);

    // If look found no current timer it returned early and left the list short; checking the size
    // first keeps the indexing below in range.
    QCOMPARE(serials.size(), 2);
    QVERIFY(serials[0] != serials[1]);
    QCOMPARE(held, (QList<bool>{true, true}));

    // A wait releases its timer when it ends.
    clswaitabletimer timer;
    timer.Wait(10);
    QVERIFY(!timer.holdsTimer());
}

void tst_pacing::nestedPauseKeepsTheOuterOne()
{
    int outerSerial = 0;
    int afterInner = -1;
    bool innerWasOwn = false;
    QTimer::singleShot(0, [&] {
        outerSerial = currentWaitableTimer()->serial();
        // Queued from inside the outer pause, this runs during the inner WaitMs(10) and should see
        // a serial other than the outer one.
        QTimer::singleShot(0, [&] { innerWasOwn = currentWaitableTimer()->serial() != outerSerial; });
        WaitMs(10); // a handler that pauses inside the batch's pause
        // The inner pause is over here, so the outer one must be current again; 0 records that
        // none was.
        afterInner = currentWaitableTimer() ? currentWaitableTimer()->serial() : 0;
    });
    // Well beyond the inner 10 ms, so the outer pause is still running when the inner one ends.
    WaitMs(100);
    QVERIFY(innerWasOwn);
    QCOMPARE(afterInner, outerSerial);
    QCOMPARE(currentWaitableTimer(), nullptr);
}

void tst_pacing::pauseAfterOneEndedEarlyKeepsItsLength_data()
{
    QTest::addColumn<int>("firstMs");
    QTest::addColumn<int>("secondMs");
    QTest::addColumn<int>("belowMs"); // far below the first's end where that comes later
    // The system timer is shared from pause to pause: the one that was cut short left it armed.
    QTest::newRow("its end before the next one's") << 60 << 120 << 2000;
    // If the second pause waited for the first one's end, it would last nearly 400 ms instead of
    // 30, and the limit of 200 would catch it.
    QTest::newRow("its end after the next one's") << 400 << 30 << 200;
}

void tst_pacing::pauseAfterOneEndedEarlyKeepsItsLength()
{
    QFETCH(int, firstMs);
    QFETCH(int, secondMs);
    QFETCH(int, belowMs);
    // Fires about 5 ms into the first pause, so a current timer exists to be cancelled.
    QTimer::singleShot(5, [] { currentWaitableTimer()->Cancel(); });
    QElapsedTimer first;
    first.start();
    WaitMs(firstMs);
    // Makes sure the first pause really was cut short, since otherwise the second would prove
    // nothing.
    QVERIFY2(first.elapsed() < firstMs, qPrintable(QString::number(first.elapsed())));

    QElapsedTimer second;
    second.start();
    WaitMs(secondMs);
    const qint64 elapsed = second.elapsed();
    // Loose bounds: the earlier pause's end decides nothing.
    QVERIFY2(elapsed >= secondMs - 1, qPrintable(QString::number(elapsed)));
    QVERIFY2(elapsed < belowMs, qPrintable(QString::number(elapsed)));
    QCOMPARE(currentWaitableTimer(), nullptr);
}

// The tests create widgets, so they need the full application object and not just a core one.
QTEST_MAIN(tst_pacing)
#include "tst_pacing.moc"
