// The query window's construction: its fixed frame, caption, colours and handler wiring.
#include "window/frmquery.h"

#include "BuildSettings.h"
#include "lookup/ReplyText.h"
#include "ui_frmquery.h"
#include "window/ProgramIcon.h"

#include <QPalette>
#include <QRadioButton>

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
      m_ui(std::make_unique<Ui::frmquery>())
{
    m_ui->setupUi(this);
    setWindowTitle(QStringLiteral("Zelvar V2.0   ") +
                   QString::fromUtf8(ZELVAR_SHORT_ADDRESS_DEFAULT));
    setWindowIcon(programIcon());
    setFixedSize(680, 600);

    useButtonFaceBackground(m_ui->Text3);
    useButtonFaceBackground(m_ui->Text4);
    useBorderColour(m_ui->Line1);

    connect(m_ui->Command3, &QPushButton::clicked, this, &frmquery::Command3_Click);
    connect(m_ui->Command4, &QPushButton::clicked, this, &frmquery::Command4_Click);
    // Enter in the single-query box is a click on "单个查询".
    connect(m_ui->Text2, &QLineEdit::returnPressed, m_ui->Command4, &QPushButton::click);
    connect(m_ui->Command5, &QPushButton::clicked, this, &frmquery::Command5_Click);
    // textChanged, not textEdited: a text set from code runs the check too.
    connect(m_ui->Text5, &QLineEdit::textChanged, this, &frmquery::Text5_Change);

    connect(m_ui->Command1, &QPushButton::clicked, this, &frmquery::refreshClicked);
    connect(m_ui->Command2, &QPushButton::clicked, this, &frmquery::buyPointsClicked);
    connect(m_ui->Label13, &ClickableLabel::clicked, this, &frmquery::excelLinkClicked);
}

frmquery::~frmquery() = default;

// Both come from service replies: one line, and no more than the window can lay out.
void frmquery::setAccount(const QString &name, const QString &points)
{
    m_ui->Label9->setText(shownPart(oneLine(name)));
    setPoints(points);
}

void frmquery::setPoints(const QString &points)
{
    m_ui->Label10->setText(shownPart(oneLine(points)));
}

QRadioButton *frmquery::optionOf(LookupKind kind) const
{
    return findChild<QRadioButton *>(QLatin1String(kindInfo(kind).optionName));
}

std::optional<LookupKind> frmquery::selectedKind() const
{
    for (const LookupKindInfo &info : allKinds()) {
        if (const QRadioButton *option = optionOf(info.kind); option && option->isChecked())
            return info.kind;
    }
    return std::nullopt;
}

} // namespace zelvar
