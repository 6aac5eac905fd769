// The query window's batch handler: starts a batch run (Command5, "开始查询") over the
// window's controls.
#include "window/frmquery.h"

#include "lookup/BatchRun.h"
#include "lookup/ReplyText.h"
#include "ui_frmquery.h"
#include "window/Attention.h"
#include "window/BatchDisplay.h"
#include "window/MessageBox.h"
#include "window/Pacing.h"

#include <QCloseEvent>
#include <QEventLoopLocker>
#include <QPointer>
#include <algorithm>
#include <optional>

namespace zelvar {
namespace {

// Reads and writes the controls of one window for the run, and notices when the window is
// closed during it. A close during a pause is the ordinary one: it quits the application,
// which ends the pause at once. A close while a request is out hides the window at once but
// holds the application until the answer in flight is in the file (the user paid for it);
// then the window closes for good and the program ends.
// The log and the progress reach the screen through a BatchDisplay: a few times a second, and
// whole before every message box and when the run returns.
class FrmQueryBatchHost final : public QObject, public BatchHost {
public:
    FrmQueryBatchHost(frmquery &window, Ui::frmquery &ui)
        : m_window(&window), m_ui(ui), m_display(*ui.Text1, *ui.Label2, *ui.ProgressBar1)
    {
        window.installEventFilter(this);
        // The stop button ends the run after the item under way; a pause ends at once.
        connect(ui.Command6, &QPushButton::clicked, this, [this] {
            m_stopClicked = true;
            if (m_pausing)
                if (clswaitabletimer *timer = currentWaitableTimer())
                    timer->Cancel();
        });
    }

    std::optional<LookupKind> selectedKind() const override { return m_window->selectedKind(); }
    int itemCount() const override { return m_ui.List1->count(); }
    QString item(int index) const override { return m_ui.List1->item(index)->text(); }
    QString resultPath() const override { return m_ui.Text4->text(); }
    int pauseMs() const override { return batchPauseMs(m_ui.Text5->text()); }
    void pause(int ms, std::chrono::steady_clock::time_point since) override
    {
        if (m_stopClicked)
            return;
        m_display.pauseStarts();
        m_pausing = true;
        WaitMs(ms, since);
        m_pausing = false;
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
        m_ui.Command5->setEnabled(enabled);
        m_ui.Command6->setEnabled(!enabled); // the stop button only while the run goes on
        if (!enabled)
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
    bool ask(const QString &question) override
    {
        m_display.showAll();
        return AskYesNo(question, m_window.data());
    }
    bool windowOpen() const override { return m_window && !m_closed; }

    // After the run: everything the run showed is on screen; the close held back during a
    // request now takes effect.
    void finishRun()
    {
        m_display.showAll();
        if (!m_holdApplication)
            return;
        if (m_window)
            m_window->close(); // the window deletes itself now, if it is one that does
        m_holdApplication.reset(); // the last window is gone: the application quits
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The type first: a window being destroyed still sends events, and is no frmquery then.
        if (event->type() != QEvent::Close || watched != m_window || m_closed)
            return false;
        m_closed = true;
        if (!m_requestOut)
            return false;
        event->ignore();
        m_holdApplication.emplace();
        m_window->hide();
        return true;
    }

private:
    QPointer<frmquery> m_window;
    Ui::frmquery &m_ui; // only used while m_window lives
    bool m_closed = false;
    bool m_requestOut = false;
    bool m_stopClicked = false;
    bool m_pausing = false;
    bool m_running = false; // the run has sent its first item
    std::optional<QEventLoopLocker> m_holdApplication;
    BatchDisplay m_display;
};

} // namespace

void frmquery::Command5_Click()
{
    FrmQueryBatchHost host(*this, *m_ui);
    startBatch(host);
    host.finishRun(); // `this` may be gone by now: a close during a pause deletes it
}

} // namespace zelvar
