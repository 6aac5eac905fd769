// The query window's batch handler: starts a batch run (Command5, "开始查询") over the
// window's controls.
#include "window/frmquery.h"

#include "lookup/BatchRun.h"
#include "lookup/Pacing.h"
#include "lookup/ReplyText.h"
#include "ui_frmquery.h"
#include "window/Attention.h"
#include "window/BatchDisplay.h"
#include "window/CloseOnSignals.h"
#include "window/ClosingNotice.h"
#include "window/MessageBox.h"
#include "window/ScreenReader.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QPointer>
#include <algorithm>
#include <optional>

namespace zelvar {
namespace {

QString closeDuringRunQuestion()
{
    return QStringLiteral("批量查询正在进行，是否停止并退出？");
}

QString stoppingText()
{
    return QStringLiteral("正在停止…");
}

// Reads and writes the controls of one window for the run, and handles a close during it.
// A close once the run is under way asks whether to stop and quit: 是 stops as the stop button
// does (the answer in flight is written, the record names the next item) and then closes the
// window; 否 lets the run go on. No request goes out while the question is open. A close for a
// signal (log-out, shut-down) has no one to answer it and is taken as 是. While the item in
// flight is awaited, the window says that it waits for it and for how long at most.
// The log and the progress reach the screen through a BatchDisplay: a few times a second, and
// whole before every message box and when the run returns.
class FrmQueryBatchHost final : public QObject, public BatchHost {
public:
    FrmQueryBatchHost(frmquery &window, Ui::frmquery &ui)
        : m_window(&window), m_ui(ui), m_display(*ui.Text1, *ui.Label2, *ui.ProgressBar1),
          m_stopCaption(ui.Command6->text())
    {
        window.installEventFilter(this);
        // The stop button ends the run after the item under way; a pause ends at once.
        connect(ui.Command6, &QPushButton::clicked, this, [this] { stop(); });
    }

    std::optional<LookupKind> selectedKind() const override { return m_window->selectedKind(); }
    int itemCount() const override { return m_ui.List1->count(); }
    QString item(int index) const override { return m_ui.List1->item(index)->text(); }
    QString resultPath() const override { return m_ui.Text4->text(); }
    int pauseMs() const override { return batchPauseMs(m_ui.Text5->text()); }
    void pause(int ms, std::chrono::steady_clock::time_point since) override
    {
        if (!m_stopClicked) {
            m_display.pauseStarts();
            m_pausing = true;
            WaitMs(ms, since);
            m_pausing = false;
        }
        // Nothing more is sent while the user has not said whether to go on.
        if (m_question && windowOpen()) {
            m_display.showAll();
            QEventLoop wait;
            m_answered = &wait;
            wait.exec();
            m_answered = nullptr;
        }
    }
    void setRequestOut(bool out) override { m_requestOut = out; }
    void clearLog() override { m_display.clearLog(); }
    void appendLog(const QString &line) override
    {
        // Appending keeps each item cheap however long the log has grown; the file keeps
        // the whole line, the log shows its start.
        m_display.appendLog(shownPart(line));
    }
    void setProgress(const QString &text) override { m_display.setProgress(text); }
    void setStartEnabled(bool enabled) override
    {
        if (!m_window) // a message box may have outlived the window
            return;
        if (enabled) {
            m_runOver = true;
            m_ui.Command6->setText(m_stopCaption);
            // Back on the start button after a stop, and after the end unless the user took the
            // focus elsewhere meanwhile; enabled first, so that the focus leaving the stop button
            // has it to go to.
            m_ui.Command5->setEnabled(true);
            if (m_stopClicked || focusOnTheRun())
                m_ui.Command5->setFocus(Qt::OtherFocusReason);
            m_ui.Command6->setEnabled(false);
            m_display.showAll();
            // What the run did, as the bar now says it.
            announce(*m_ui.ProgressBar1, m_ui.ProgressBar1->text());
            return;
        }
        // The stop button only while the run goes on, and once only; it takes the focus as the
        // run starts (before the start button is disabled, which would pass the focus on).
        m_ui.Command6->setEnabled(!m_stopClicked);
        if (!m_running && !m_stopClicked)
            m_ui.Command6->setFocus(Qt::OtherFocusReason);
        m_ui.Command5->setEnabled(false);
        m_running = true;
    }
    void showMessage(const QString &text) override
    {
        m_display.showAll(); // the window whole behind the box
        // The end or the stop of a run: a user who went to another window is told.
        if (m_running && m_window && !m_window->isActiveWindow())
            askForAttention(*m_window);
        ShowMessage(text, m_window.data());
    }
    bool stopClicked() const override { return m_stopClicked; }
    void setProgressBar(int position, int total, const QString &text) override
    {
        m_display.setProgressBar(position, total, QString(text).replace(u'%', QStringLiteral("%%")));
    }
    Answer ask(const QString &question) override
    {
        m_display.showAll();
        return AskYesNoOrCancel(question, m_window.data());
    }
    bool windowOpen() const override { return m_window && !m_closed && !m_quitting; }

    // After the run: everything the run showed is on screen; a close that waited for the run
    // now takes effect.
    void finishRun()
    {
        m_display.showAll();
        delete m_notice.data();
        if (!m_quitting || !m_window)
            return;
        m_window->removeEventFilter(this);
        m_window->close(); // the window deletes itself now, if it is one that does
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The type first: a window being destroyed still sends events, and is no frmquery then.
        if (event->type() != QEvent::Close || watched != m_window || m_closed)
            return false;
        if (!m_running || m_runOver) {
            // Before the first item (the go-on question) or after the last: an ordinary close.
            m_closed = true;
            return false;
        }
        event->ignore();
        if (m_quitting)
            return true; // it closes once the item in flight is in
        if (closingOnSignal()) {
            stopAndQuit();
            return true;
        }
        if (!m_question) {
            m_question = true;
            AskYesNoLater(closeDuringRunQuestion(), *m_window, [this](bool yes) { answered(yes); });
        }
        return true;
    }

private:
    // The stop button, and 是 to the close question: seen at once, in effect after the item in
    // flight.
    void stop()
    {
        m_stopClicked = true;
        // Disabled, the stop button would pass the focus on to the next control: it waits on
        // the bar, which says how far the run got, until the start button is back.
        if (m_window && m_window->focusWidget() == m_ui.Command6)
            m_ui.ProgressBar1->setFocus(Qt::OtherFocusReason);
        m_ui.Command6->setEnabled(false);
        m_ui.Command6->setText(stoppingText());
        if (m_pausing)
            if (clswaitabletimer *timer = currentWaitableTimer())
                timer->Cancel();
    }

    void stopAndQuit()
    {
        m_quitting = true;
        stop();
        if (m_requestOut && m_window)
            m_notice = ClosingNotice::showOver(*m_window);
    }

    // The focus is where the run put it, or nowhere the user chose.
    bool focusOnTheRun() const
    {
        const QWidget *focus = m_window->focusWidget();
        return !focus || focus == m_ui.Command6 || focus == m_ui.ProgressBar1 || !focus->isEnabled();
    }

    void answered(bool yes)
    {
        m_question = false;
        if (yes)
            stopAndQuit();
        if (m_answered)
            m_answered->quit();
    }

    QPointer<frmquery> m_window;
    Ui::frmquery &m_ui;               // only used while m_window lives
    bool m_closed = false;            // closed before or after the run's items: the ordinary close
    bool m_quitting = false;          // to close once the item in flight is in
    bool m_question = false;          // the close question is open
    QEventLoop *m_answered = nullptr; // the run waits in it for the answer
    bool m_requestOut = false;
    bool m_stopClicked = false;
    bool m_pausing = false;
    bool m_running = false; // the run has sent its first item
    bool m_runOver = false; // and has ended
    BatchDisplay m_display;
    QString m_stopCaption;
    QPointer<ClosingNotice> m_notice;
};

} // namespace

void frmquery::Command5_Click()
{
    FrmQueryBatchHost host(*this, *m_ui);
    startBatch(host);
    host.finishRun(); // `this` may be gone by now: a close during a pause deletes it
}

} // namespace zelvar
