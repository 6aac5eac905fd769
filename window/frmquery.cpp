// The query window's construction: its layout fitted to the screen, caption, colours, keyboard
// and screen-reader names, and handler wiring.
#include "window/frmquery.h"

#include "BuildSettings.h"
#include "lookup/BatchRun.h"
#include "lookup/ReplyText.h"
#include "ui_frmquery.h"
#include "window/ExportJob.h"
#include "window/ProgramIcon.h"
#include "window/ScreenReader.h"
#include "window/TextColour.h"
#include "window/WindowFit.h"

#include <QButtonGroup>
#include <QEvent>
#include <QPalette>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <algorithm>

namespace zelvar {
namespace {

const QColor kAccountGreen(0, 64, 0);
const QColor kHintRed(192, 0, 0);
const QColor kLinkBlue(0, 0, 255);

// A text box that looks like a read-only field but still takes typing.
void useButtonFaceBackground(QWidget &box, const QPalette &window)
{
    QPalette palette = box.palette();
    palette.setColor(QPalette::Base, window.color(QPalette::Button));
    box.setPalette(palette);
}

// The separator line in the colour of an active window border; Qt has no such role, and Mid
// is the grey the styles draw frames with.
void useBorderColour(QWidget &line, const QPalette &window)
{
    QPalette palette = line.palette();
    palette.setColor(QPalette::WindowText, window.color(QPalette::Mid));
    line.setPalette(palette);
}

// The keys that start a run, as the start button's tooltip names them (Enter on the keypad too).
const QList<QKeySequence> &startKeys()
{
    static const QList<QKeySequence> keys{QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_Return),
                                          QKeySequence(Qt::CTRL | Qt::Key_Enter)};
    return keys;
}

} // namespace

frmquery::frmquery(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_ui(std::make_unique<Ui::frmquery>())
{
    m_ui->setupUi(this);
    makeKindOptions();
    setWindowTitle(QStringLiteral("Zelvar V2.0   ") + QString::fromUtf8(ZELVAR_SHORT_ADDRESS_DEFAULT));
    setWindowIcon(programIcon());

    // Enter presses a focused button, as Space does (Qt does it for Enter only in dialogs).
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setAutoDefault(true);
    nameControls();
    applyColours();
    applyFontSizes();

    connect(m_ui->Command3, &QPushButton::clicked, this, &frmquery::Command3_Click);
    connect(m_ui->Command4, &QPushButton::clicked, this, &frmquery::Command4_Click);
    // Enter in the single-query box is a click on "单个查询".
    connect(m_ui->Text2, &QLineEdit::returnPressed, m_ui->Command4, &QPushButton::click);
    connect(m_ui->Command5, &QPushButton::clicked, this, &frmquery::Command5_Click);
    connect(m_ui->Command7, &QPushButton::clicked, this, &frmquery::Command7_Click);
    // textChanged, not textEdited: a text set from code runs the check too.
    connect(m_ui->Text5, &QLineEdit::textChanged, this, &frmquery::Text5_Change);

    // The run from the keyboard, wherever the focus is in the window: F5 or Ctrl+Enter starts
    // one as "开始查询" does, Esc stops it as "停止查询" does. Disabled buttons make the keys do
    // nothing, and a message box over the window takes its own keys. A key held down starts one
    // run: its repeats could start another once a short one is over, and every item costs.
    auto pressOnKeys = [this](const QKeySequence &keys, QPushButton *button) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, button, [button] {
            if (button->isEnabled())
                button->click();
        });
    };
    for (const QKeySequence &keys : startKeys())
        pressOnKeys(keys, m_ui->Command5);
    pressOnKeys(QKeySequence(Qt::Key_Escape), m_ui->Command6);
    // Tab into the kind options comes to the checked one.
    for (const LookupKindInfo &info : allKinds()) {
        if (QRadioButton *option = optionOf(info.kind))
            connect(option, &QRadioButton::toggled, this, &frmquery::tabToCheckedOption);
    }

    connect(m_ui->Command1, &QPushButton::clicked, this, &frmquery::refreshClicked);
    connect(m_ui->Command2, &QPushButton::clicked, this, &frmquery::buyPointsClicked);
    connect(m_ui->Label13, &ClickableLabel::clicked, this, &frmquery::excelLinkClicked);

    // Last: the size comes from everything above.
    new WindowFit(*this, *m_ui->scrollArea);
}

frmquery::~frmquery() = default;

void frmquery::makeKindOptions()
{
    auto *group = new QButtonGroup(this);
    group->setObjectName(QStringLiteral("kindGroup"));
    m_options.resize(allKinds().size());
    // In the window's order, between the import button and the start button in the Tab chain.
    QWidget *before = m_ui->Command3;
    for (const LookupKindInfo *info : kindsInWindowOrder()) {
        auto *option = new QRadioButton(QString::fromUtf16(info->optionText));
        option->setObjectName(QLatin1String(info->optionName));
        m_ui->kindRow->addWidget(option);
        group->addButton(option);
        setTabOrder(before, option);
        before = option;
        m_options[static_cast<std::size_t>(info->kind)] = option;
    }
}

void frmquery::nameControls()
{
    Ui::frmquery &ui = *m_ui;
    ui.Label4->setBuddy(ui.Text3);
    ui.Label5->setBuddy(ui.Text4);
    ui.Label6->setBuddy(ui.Text5);
    // Each name once in the window, from the caption beside the control or its own frame.
    ui.Text3->setAccessibleName(QStringLiteral("打开的文件"));
    ui.Text4->setAccessibleName(QStringLiteral("保存的文件"));
    ui.Text5->setAccessibleName(QStringLiteral("单个查询时间间隔"));
    ui.Text5->setAccessibleDescription(ui.Label7->text() + QStringLiteral("，") + ui.Label11->text());
    ui.List1->setAccessibleName(QStringLiteral("待查询列表"));
    ui.Text1->setAccessibleName(QStringLiteral("批量查询结果"));
    ui.Text2->setAccessibleName(QStringLiteral("单个查询输入"));
    ui.Text2->setAccessibleDescription(ui.Label12->text());
    ui.Text6->setAccessibleName(QStringLiteral("单个查询结果"));
    ui.ProgressBar1->setAccessibleName(QStringLiteral("批量查询进度"));
    speakShownText(*ui.ProgressBar1); // with the time left, as the bar shows it
    ui.Label13->setAccessibleDescription(ui.Label13->toolTip());
    // The keys in the tooltips, which screen readers also read; the captions stay as they are.
    ui.Command5->setToolTip(QStringLiteral("开始批量查询（F5 或 Ctrl+Enter）"));
    ui.Command6->setToolTip(QStringLiteral("停止批量查询（Esc）"));
}

void frmquery::tabToCheckedOption()
{
    // Qt gives the group's Tab stop to the option that last had the focus; an option checked
    // from code (the import's guess) would not get it.
    const std::optional<LookupKind> kind = selectedKind();
    if (!kind)
        return;
    QRadioButton *checked = optionOf(*kind);
    for (const LookupKindInfo &info : allKinds()) {
        QRadioButton *option = optionOf(info.kind);
        if (!option)
            continue;
        const Qt::FocusPolicy policy = option->focusPolicy();
        option->setFocusPolicy(option == checked ? Qt::FocusPolicy(policy | Qt::TabFocus)
                                                 : Qt::FocusPolicy(policy & ~Qt::TabFocus));
    }
}

void frmquery::applyColours()
{
    Ui::frmquery &ui = *m_ui;
    const QPalette &window = palette();
    for (QWidget *label : {static_cast<QWidget *>(ui.Label9), static_cast<QWidget *>(ui.Label10)})
        setReadableTextColour(*label, kAccountGreen, window);
    for (QWidget *label : {ui.Label11, ui.Label12})
        setReadableTextColour(*label, kHintRed, window);
    setReadableTextColour(*ui.Label13, kLinkBlue, window);
    useButtonFaceBackground(*ui.Text3, window);
    useButtonFaceBackground(*ui.Text4, window);
    useBorderColour(*ui.Line1, window);
}

void frmquery::applyFontSizes()
{
    Ui::frmquery &ui = *m_ui;
    // The window's own font: its children take it over only after this event.
    const QFontMetrics metrics = fontMetrics();
    const int digit = metrics.horizontalAdvance(QLatin1Char('0'));
    const int boxFrame = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, ui.Text5);
    // The delay box holds up to 32767, with a little air.
    ui.Text5->setFixedWidth(metrics.horizontalAdvance(QStringLiteral("32767")) + 3 * digit + boxFrame);
    // The list is narrow: a 19-digit card number and its scroll bar.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ui.List1->verticalScrollBar());
    ui.List1->setMaximumWidth(21 * digit + bar + boxFrame);
    // On a small screen the log band gives up room first, but keeps a few lines.
    const int fewLines = 4 * metrics.lineSpacing() + boxFrame + 8;
    ui.List1->setMinimumHeight(fewLines);
    ui.Text1->setMinimumHeight(fewLines);
    // The start and stop buttons in the middle: the column left of them as wide as the link's
    // and the export button's below it.
    ui.startRow->setColumnMinimumWidth(
        0, std::max(ui.Label13->sizeHint().width(), ui.Command7->sizeHint().width()));
    // The single-query answer: six lines, beside the input and the hint.
    ui.Text6->setMaximumHeight(6 * metrics.lineSpacing() + boxFrame + 8);
    // The batch's progress keeps one size whatever its count, so that a new count lays nothing
    // out again (a label fixed in both directions asks its layout for nothing): room for the
    // largest count, with a digit of air.
    const QString widest = progressText(32767);
    const QRect widestRect =
        metrics.boundingRect(QRect(0, 0, 100000, 1000), Qt::AlignLeft | Qt::AlignVCenter, widest);
    ui.Label2->setFixedSize(std::max(widestRect.width(), metrics.horizontalAdvance(widest)) + digit,
                            widestRect.height());
}

void frmquery::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::PaletteChange:
        applyColours();
        break;
    case QEvent::FontChange:
        applyFontSizes();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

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
    return m_options.at(static_cast<std::size_t>(kind));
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
