// The query window's single-query button: the logic lives in lookup/, this binds it to the controls.
#include "window/frmquery.h"

#include "lookup/ReplyText.h"
#include "lookup/SingleQuery.h"
#include "ui_frmquery.h"
#include "window/MessageBox.h"
#include "window/RequestScope.h"
#include "window/ScreenReader.h"

#include <optional>

namespace zelvar {

namespace {

// Reads and writes the input and result boxes of one window; the boxes hold the only copy.
class FrmQuerySingleHost final : public SingleQueryHost {
public:
    FrmQuerySingleHost(frmquery &window, Ui::frmquery &ui) : m_window(window), m_ui(ui) {}

    QString input() const override { return m_ui.Text2->text(); }
    void setInput(const QString &text) override { m_ui.Text2->setText(text); }
    void setResult(const QString &text) override
    {
        const QString shown = shownPart(text);
        m_ui.Text6->setPlainText(shown);
        // Spoken: the focus stays on the button or the input, where the next query comes from.
        announce(*m_ui.Text6, shown);
    }
    void showMessage(const QString &text) override { ShowMessage(text, &m_window); }
    // Busy while the lookup is out; a close meanwhile leaves the window to be deleted once
    // the handler is done with it.
    void setRequestOut(bool out) override
    {
        if (out)
            m_request.emplace(m_window);
        else
            m_request.reset();
    }

private:
    frmquery &m_window;
    Ui::frmquery &m_ui;
    std::optional<RequestScope> m_request;
};

} // namespace

void frmquery::Command4_Click()
{
    FrmQuerySingleHost host(*this, *m_ui);
    runSingleQuery(host);
}

} // namespace zelvar
