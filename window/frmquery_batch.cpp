// The query window's batch handler: starts a batch run (Command5, "开始查询") over the
// window's controls.
#include "window/frmquery.h"

#include "lookup/BatchRun.h"
#include "lookup/ReplyText.h"
#include "ui_frmquery.h"
#include "window/MessageBox.h"
#include "window/Pacing.h"

#include <QCloseEvent>
#include <QPointer>

namespace zelvar {
namespace {

// Reads and writes the controls of one window for the run, and notices when the window is
// closed during it (closing quits the application, which ends the pause at once).
class FrmQueryBatchHost final : public QObject, public BatchHost {
public:
    FrmQueryBatchHost(frmquery &window, Ui::frmquery &ui) : m_window(&window), m_ui(ui)
    {
        window.installEventFilter(this);
    }

    std::optional<LookupKind> selectedKind() const override { return m_window->selectedKind(); }
    int itemCount() const override { return m_ui.List1->count(); }
    QString item(int index) const override { return m_ui.List1->item(index)->text(); }
    QString resultPath() const override { return m_ui.Text4->text(); }
    int pauseMs() const override { return batchPauseMs(m_ui.Text5->text()); }
    void pause(int ms) override { WaitMs(ms); }
    void clearLog() override { m_ui.Text1->clear(); }
    void appendLog(const QString &line) override
    {
        // Appending keeps each item cheap however long the log has grown; the file keeps
        // the whole line, the log shows its start.
        m_ui.Text1->appendPlainText(shownPart(line));
    }
    void setProgress(const QString &text) override { m_ui.Label2->setText(text); }
    void setStartEnabled(bool enabled) override
    {
        if (m_window) // a message box may have outlived the window
            m_ui.Command5->setEnabled(enabled);
    }
    void showMessage(const QString &text) override { ShowMessage(text, m_window.data()); }
    bool ask(const QString &question) override { return AskYesNo(question, m_window.data()); }
    bool windowOpen() const override { return m_window && !m_closed; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Close)
            m_closed = true;
        return false;
    }

private:
    QPointer<frmquery> m_window;
    Ui::frmquery &m_ui; // only used while m_window lives
    bool m_closed = false;
};

} // namespace

void frmquery::Command5_Click()
{
    FrmQueryBatchHost host(*this, *m_ui);
    startBatch(host);
}

} // namespace zelvar
