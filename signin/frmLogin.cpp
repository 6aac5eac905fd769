// The sign-in window: number check, sign-in exchange, link buttons, remembered boxes.
#include "signin/frmLogin.h"

#include "lookup/ReplyText.h"
#include "service/DiagnosticLog.h"
#include "service/Exchange.h"
#include "service/NumericText.h"
#include "signin/RememberedLogin.h"
#include "signin/SignIn.h"
#include "signin/WebLinks.h"
#include "ui_frmLogin.h"
#include "window/MessageBox.h"
#include "window/ProgramIcon.h"
#include "window/RequestScope.h"
#include "window/WindowFit.h"

#include <QEvent>
#include <QEventLoop>
#include <QKeySequence>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QTimer>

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
    nameControls();
    applyFontSizes();

    connect(m_ui->mobile, &QLineEdit::textChanged, this, &frmLogin::mobile_Change);
    connect(m_ui->cmdOK, &QPushButton::clicked, this, &frmLogin::cmdOK_Click);
    connect(m_ui->Command2, &QPushButton::clicked, this, &frmLogin::Command2_Click);
    connect(m_ui->Command1, &QPushButton::clicked, this, &frmLogin::Command1_Click);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &frmLogin::cmdCancel_Click);

    // A plain QWidget has no default or cancel button: cmdOK is drawn as the default (set in
    // the form), and these make Enter mean "登 录" and Esc "说 明"; Esc never closes the
    // window. As on Windows, Enter on a focused button presses that button instead.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, this, [this] {
            auto *focused = qobject_cast<QPushButton *>(focusWidget());
            (focused ? focused : m_ui->cmdOK)->click();
        });
    }
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, m_ui->Command2, &QPushButton::click);

    m_ui->mobile->setFocus();
    // Sized and placed before the fill, whose message box may show above the window.
    new WindowFit(*this, *m_ui->scrollArea);
    Form_Load();
}

frmLogin::~frmLogin() = default;

frmquery *frmLogin::queryWindow() const
{
    return m_queryWindow;
}

void frmLogin::nameControls()
{
    m_ui->lblLabels_0->setBuddy(m_ui->mobile);
    m_ui->lblLabels_1->setBuddy(m_ui->txtpass);
    // The captions without their colons.
    m_ui->mobile->setAccessibleName(QStringLiteral("手机号"));
    m_ui->txtpass->setAccessibleName(QStringLiteral("密码"));
}

void frmLogin::applyFontSizes()
{
    // Sizes in proportion to the font, as the window was drawn: boxes for an 11-digit number
    // with room to spare, three link buttons of one size, "登 录" a little larger.
    const QFontMetrics metrics = fontMetrics();
    // Air round the rows, as the window had it.
    const int line = metrics.height();
    m_ui->contentLayout->setContentsMargins(2 * line, line, 2 * line, line);
    m_ui->contentLayout->setSpacing(line * 2 / 3);
    const int boxWidth = metrics.horizontalAdvance(QString(20, QLatin1Char('0')));
    m_ui->mobile->setMinimumWidth(boxWidth);
    m_ui->txtpass->setMinimumWidth(boxWidth);

    QSize linkSize;
    for (QPushButton *button : {m_ui->Command2, m_ui->Command1, m_ui->cmdCancel}) {
        button->setMinimumSize(0, 0);
        linkSize = linkSize.expandedTo(button->sizeHint());
    }
    linkSize.rwidth() += 2 * metrics.horizontalAdvance(QLatin1Char('0'));
    for (QPushButton *button : {m_ui->Command2, m_ui->Command1, m_ui->cmdCancel})
        button->setFixedSize(linkSize);
    m_ui->cmdOK->setFixedSize(linkSize.width() * 1140 / 1020, linkSize.height() * 440 / 375);
}

void frmLogin::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        applyFontSizes();
    QWidget::changeEvent(event);
}

void frmLogin::Form_Load()
{
    // The file only, so the first frame does not wait for the keyring: a password kept there
    // follows when the store answers.
    const std::optional<RememberedLogin> remembered = loadLoginFile();
    if (!remembered)
        return;
    m_ui->mobile->setText(remembered->mobile); // runs the number check, before the first show
    m_ui->txtpass->setText(remembered->password);
    m_ui->Check1->setChecked(true);
    if (!remembered->passwordInStore)
        return;
    m_passwordPending = true;
    // Whatever goes into the box meanwhile is the user's, and the store's answer leaves it be.
    m_passwordEdits =
        connect(m_ui->txtpass, &QLineEdit::textChanged, this, [this] { m_passwordTouched = true; });
    // The store is asked once the first frame is out (or at a press before it): its first call
    // loads the keyring's libraries on this thread, which would hold that frame up.
    m_ui->mobile->installEventFilter(this);
}

bool frmLogin::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->mobile && event->type() == QEvent::Paint) {
        m_ui->mobile->removeEventFilter(this);
        // Posted: runs after this paint, and the frame it belongs to, are done.
        QTimer::singleShot(0, this, &frmLogin::askStoreForPassword);
    }
    return QWidget::eventFilter(watched, event);
}

void frmLogin::askStoreForPassword()
{
    if (m_storeAsked || !m_passwordPending)
        return;
    m_storeAsked = true;
    m_ui->mobile->removeEventFilter(this);
    loadStoredPasswordLater(this, [this](const QString &password) { rememberedPasswordAnswered(password); });
}

void frmLogin::rememberedPasswordAnswered(const QString &password)
{
    m_passwordPending = false;
    disconnect(m_passwordEdits);
    if (!m_passwordTouched)
        m_ui->txtpass->setText(password);
    emit rememberedPasswordArrived();
}

void frmLogin::waitForRememberedPassword()
{
    if (!m_passwordPending)
        return;
    askStoreForPassword(); // pressed before the first frame
    // As during a request: the window paints and can be closed, input waits. The store's own
    // time-out ends this if the keyring never answers.
    QEventLoop wait;
    connect(this, &frmLogin::rememberedPasswordArrived, &wait, &QEventLoop::quit);
    wait.exec(QEventLoop::ExcludeUserInputEvents);
}

void frmLogin::mobile_Change()
{
    // Only a hint: the text stays as typed and the sign-in is not barred.
    const QString number = m_ui->mobile->text();
    if (number.size() > 11 || !IsNumericText(number))
        ShowMessage(QStringLiteral("登录手机号只能是11位数字"), this);
}

namespace {

// What the log says of a refused sign-in: the reply's first field when it is a plain word
// ("LoginFail"), else only its kind and length. Whatever the peer sent back, even an echo of
// the request, never reaches the log.
QString refusalForLog(const QString &reply)
{
    if (reply.isEmpty())
        return QStringLiteral("no answer");
    const QString first = reply.section(u'|', 0, 0);
    static const QRegularExpression word(QStringLiteral("^[A-Za-z]{1,40}$"));
    if (word.match(first).hasMatch())
        return first;
    return QStringLiteral("a reply of %1 characters that is no sign-in answer").arg(reply.size());
}

} // namespace

void frmLogin::cmdOK_Click()
{
    // Input is held back while a press waits, but a click made in code could still come in.
    if (m_signingIn)
        return;
    QString reply;
    {
        const QScopedValueRollback<bool> signingIn(m_signingIn, true);
        // A close during the keyring's wait or the request ends the program at once: the
        // wait is cut short and nothing more happens here.
        RequestScope request(*this);
        // Pressed before the keyring answered: its password, or what was typed meanwhile.
        waitForRememberedPassword();
        if (request.windowClosed())
            return;
        const QString number = m_ui->mobile->text();
        const QString password = m_ui->txtpass->text();
        SaveLogin(number, password, m_ui->Check1->isChecked());
        if (request.windowClosed())
            return;
        const QString body =
            QStringLiteral("user=") + FormEncode(number) + QStringLiteral("&pass=") + FormEncode(password);
        dropReusedHandle(); // the sign-in starts on a new handle
        reply = PostBody(serviceUrl(QStringLiteral("/pcbatch/pclogin.php")), body, QStringLiteral("utf-8"));
        if (request.windowClosed())
            return;
    }
    const SignInReply answer = readSignInReply(reply);
    if (!answer.accepted) {
        qCInfo(signInLog).noquote() << "sign-in refused:" << refusalForLog(reply);
        // The service's own words, an error page's text, or that nothing answered.
        ShowMessage(replyMessage(reply), this);
        return;
    }
    qCInfo(signInLog) << "sign-in accepted";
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
