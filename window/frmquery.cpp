// The query window's construction: its fixed frame, caption, colours and handler wiring.
#include "window/frmquery.h"

#include "BuildSettings.h"
#include "ui_frmquery.h"
#include "window/ProgramIcon.h"

#include <QPalette>

namespace zelvar {
namespace {

// A text box that looks like a read-only field but still takes typing.
void useButtonFaceBackground(QWidget *box)
{
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    box->setPalette(palette);
}

// The separator line in the colour of an active window border; Qt has no such role, and Mid
// is the grey the styles draw frames with.
void useBorderColour(QWidget *line)
{
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Mid));
    line->setPalette(palette);
}

} // namespace

frmquery::frmquery(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      ui_(std::make_unique<Ui::frmquery>())
{
    ui_->setupUi(this);
    setWindowTitle(QStringLiteral("Zelvar V2.0   ") +
                   QString::fromUtf8(ZELVAR_SHORT_ADDRESS_DEFAULT));
    setWindowIcon(programIcon());
    setFixedSize(680, 600);

    useButtonFaceBackground(ui_->Text3);
    useButtonFaceBackground(ui_->Text4);
    useBorderColour(ui_->Line1);

    connect(ui_->Command3, &QPushButton::clicked, this, &frmquery::Command3_Click);
    connect(ui_->Command4, &QPushButton::clicked, this, &frmquery::Command4_Click);
    // Enter in the single-query box is a click on "单个查询".
    connect(ui_->Text2, &QLineEdit::returnPressed, ui_->Command4, &QPushButton::click);
    connect(ui_->Command5, &QPushButton::clicked, this, &frmquery::Command5_Click);
    // textChanged, not textEdited: a text set from code runs the check too.
    connect(ui_->Text5, &QLineEdit::textChanged, this, &frmquery::Text5_Change);
}

frmquery::~frmquery() = default;

Ui::frmquery &frmquery::form()
{
    return *ui_;
}

} // namespace zelvar
