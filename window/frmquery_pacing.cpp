// The query window's pacing handler: checks the delay box on every change (Text5).
#include "window/frmquery.h"

#include "lookup/Pacing.h"
#include "ui_frmquery.h"
#include "window/MessageBox.h"

namespace zelvar {

void frmquery::Text5_Change()
{
    const DelayCheck check = checkDelayText(m_ui->Text5->text());
    if (check.accepted())
        return;
    ShowMessage(check.message, this);
    m_ui->Text5->setText(check.replacement); // runs this check again, which passes
}

} // namespace zelvar
