// The sign-in window: number check, sign-in exchange, link buttons, remembered boxes.
#include "signin/frmLogin.h"

#include "lookup/ReplyText.h"
#include "service/Exchange.h"
#include "service/NumericText.h"
#include "signin/RememberedLogin.h"
#include "signin/SignIn.h"
#include "signin/WebLinks.h"
#include "ui_frmLogin.h"
#include "window/MessageBox.h"
#include "window/ProgramIcon.h"
#include "window/RequestScope.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>

namespace zelvar {

frmLogin::frmLogin(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_ui(std::make_unique<Ui::frmLogin>())
{
    m_ui->setupUi(this);
    // The two captions are one label array: both answer to the name lblLabels, in row order,
    // and carry their index.
    for (QLabel *label : {m_ui->lblLabels_0, m_ui->lblLabels_1}) {
        label->setProperty("index", label == m_ui->lblLabels_0 ? 0 : 1);
        label->setObjectName(QStringLiteral("lblLabels"));
    }
    setAttribute(Qt::WA_DeleteOnClose); // closed for good, whether signed in or not
    setWindowIcon(programIcon());
    setFixedSize(290, 206); // 4440 x 3540 twips with the title bar and the border
    centreOnScreen();

    connect(m_ui->mobile, &QLineEdit::textChanged, this, &frmLogin::mobile_Change);
    connect(m_ui->cmdOK, &QPushButton::clicked, this, &frmLogin::cmdOK_Click);
    connect(m_ui->Command2, &QPushButton::clicked, this, &frmLogin::Command2_Click);
    connect(m_ui->Command1, &QPushButton::clicked, this, &frmLogin::Command1_Click);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &frmLogin::cmdCancel_Click);

    // A plain QWidget has no default or cancel button: cmdOK is drawn as the default (set in
    // the form), and these make Enter mean "登 录" and Esc "说 明" wherever the focus is; Esc
    // never closes the window.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, m_ui->cmdOK, &QPushButton::click);
    }
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, m_ui->Command2, &QPushButton::click);

    m_ui->mobile->setFocus();
    Form_Load();
}

frmLogin::~frmLogin() = default;

frmquery *frmLogin::queryWindow() const
{
    return m_queryWindow;
}

void frmLogin::centreOnScreen()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void frmLogin::Form_Load()
{
    const std::optional<RememberedLogin> remembered = LoadLogin();
    if (!remembered)
        return;
    m_ui->mobile->setText(remembered->mobile); // runs the number check, before the first show
    m_ui->txtpass->setText(remembered->password);
    m_ui->Check1->setChecked(true);
}

void frmLogin::mobile_Change()
{
    // Only a hint: the text stays as typed and the sign-in is not barred.
    const QString number = m_ui->mobile->text();
    if (number.size() > 11 || !IsNumericText(number))
        ShowMessage(QStringLiteral("登录手机号只能是11位数字"), this);
}

void frmLogin::cmdOK_Click()
{
    const QString number = m_ui->mobile->text();
    const QString password = m_ui->txtpass->text();
    QString reply;
    {
        // A close during the keyring's wait or the request ends the program at once: the
        // wait is cut short and nothing more happens here.
        RequestScope request(*this);
        SaveLogin(number, password, m_ui->Check1->isChecked());
        if (request.windowClosed())
            return;
        const QString body = QStringLiteral("user=") + FormEncode(number) +
                             QStringLiteral("&pass=") + FormEncode(password);
        reply = PostBody(serviceUrl(QStringLiteral("/pcbatch/pclogin.php")), body,
                         QStringLiteral("utf-8"));
        if (request.windowClosed())
            return;
    }
    const SignInReply answer = readSignInReply(reply);
    if (!answer.accepted) {
        // The service's own words, an error page's text, or that nothing answered.
        ShowMessage(replyMessage(reply), this);
        return;
    }
    m_queryWindow = openQueryWindow(answer.name, answer.points);
    emit signedIn(m_queryWindow);
    close();
}

void frmLogin::Command2_Click()
{
    openWebPage(WebPage::Instructions);
}

void frmLogin::Command1_Click()
{
    openWebPage(WebPage::Home);
}

void frmLogin::cmdCancel_Click()
{
    openWebPage(WebPage::SignUp);
}

} // namespace zelvar
