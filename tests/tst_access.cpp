// Both windows without a mouse and without sight: the Tab order, Enter and Space on buttons and
// on the link, the names a screen reader speaks, and text that stays readable on a dark palette.
#include "signin/RememberedLogin.h"
#include "signin/frmLogin.h"
#include "window/ClickableLabel.h"
#include "window/FileDialog.h"
#include "window/MessageBox.h"
#include "window/TextColour.h"
#include "window/frmquery.h"

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QScopeGuard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>

#include "support/Controls.h"
#include "support/DarkPalette.h"

using namespace zelvar;
using test::control;
using test::darkPalette;

namespace {

// Whether some pixel of the image is within `tolerance` of the colour in every channel.
bool drawsColour(const QImage &image, const QColor &colour, int tolerance = 40)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel(image.pixel(x, y));
            if (qAbs(pixel.red() - colour.red()) < tolerance &&
                qAbs(pixel.green() - colour.green()) < tolerance &&
                qAbs(pixel.blue() - colour.blue()) < tolerance)
                return true;
        }
    }
    return false;
}

QString spokenName(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

} // namespace

// Takes the addresses the windows open, instead of a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

class tst_access : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void tabOrder_data();
    void tabOrder();
    void optionGroupIsOneStop();
    void enterAndSpacePressFocusedButtons_data();
    void enterAndSpacePressFocusedButtons();
    void linkTakesFocusAndOpensOnEnterOrSpace_data();
    void linkTakesFocusAndOpensOnEnterOrSpace();
    void spokenNames_data();
    void spokenNames();
    void labelsReadable_data();
    void labelsReadable();
    void followsAPaletteChangeWhileOpen();

private:
    QWidget *open(const QString &which);

    QTemporaryDir m_loginFolder;
    QPointer<QWidget> m_window;
    QStringList m_messages;
};

void tst_access::initTestCase()
{
    QVERIFY(m_loginFolder.isValid());
    setRememberedLoginFolderForTests(m_loginFolder.path());
    setMessageRecorder([this](const MessageCall &call) { m_messages << call.text; });
    setFileDialogShower([](const FileDialogRequest &) { return QString(); });
}

void tst_access::cleanup()
{
    if (m_window) {
        m_window->close();
        delete m_window.data();
    }
    QApplication::setPalette(QPalette());
    QApplication::setPalette(QApplication::style()->standardPalette());
    m_messages.clear();
}

QWidget *tst_access::open(const QString &which)
{
    if (which == QLatin1String("frmLogin"))
        m_window = new frmLogin;
    else
        m_window = new frmquery;
    m_window->show();
    m_window->activateWindow();
    if (!QTest::qWaitForWindowActive(m_window))
        qWarning("window not active");
    return m_window;
}

void tst_access::tabOrder_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("running"); // the stop button enabled, as during a batch
    QTest::addColumn<QStringList>("order");
    // The four options are one stop, as an option group is on every desktop; the arrow keys
    // move inside it (optionGroupIsOneStop).
    const QStringList idle{"Command1", "Command2", "Text5", "Text3", "Text4", "Command3",
                           "Option1", "Command5", "Label13", "Command7", "List1", "Text1", "Text2",
                           "Command4", "Text6"};
    QStringList running = idle;
    running.insert(running.indexOf(QStringLiteral("Label13")), QStringLiteral("Command6"));
    QTest::newRow("frmquery") << "frmquery" << false << idle;
    QTest::newRow("frmquery during a batch") << "frmquery" << true << running;
    QTest::newRow("frmLogin") << "frmLogin" << false
                              << QStringList{"mobile", "txtpass", "Check1", "cmdOK", "Command2",
                                             "Command1", "cmdCancel"};
}

void tst_access::tabOrder()
{
    QFETCH(QString, window);
    QFETCH(bool, running);
    QFETCH(QStringList, order);
    QWidget *w = open(window);
    if (running)
        control<QPushButton>(*w, "Command6")->setEnabled(true);
    // Some text in the boxes, so a Tab typed into one would show.
    if (window == u"frmquery")
        control<QPlainTextEdit>(*w, "Text1")->setPlainText(QStringLiteral("log"));
    QWidget *first = w->findChild<QWidget *>(order.first());
    first->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), first);

    // Real key presses: each control once, in order, and round to the first again.
    QStringList reached{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(reached, order + QStringList{order.first()});
    // Backwards the same way.
    QStringList back{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        back << QApplication::focusWidget()->objectName();
    }
    QStringList reversed(order.rbegin(), order.rend());
    QCOMPARE(back, QStringList{order.first()} + reversed);
    if (window == u"frmquery") {
        // No Tab went into the text boxes as a character.
        QCOMPARE(control<QPlainTextEdit>(*w, "Text1")->toPlainText(), QStringLiteral("log"));
        QCOMPARE(control<QPlainTextEdit>(*w, "Text6")->toPlainText(),
                 QStringLiteral("单个卡号查询结果"));
    }
}

void tst_access::optionGroupIsOneStop()
{
    QWidget *w = open(QStringLiteral("frmquery"));
    auto focusedName = [] { return QApplication::focusWidget()->objectName(); };
    control<QWidget>(*w, "Command3")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(focusedName(), QStringLiteral("Option1"));
    QStringList moved;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        moved << focusedName();
    }
    QCOMPARE(moved, (QStringList{"Option2", "Option3", "Option4"}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QCOMPARE(focusedName(), QStringLiteral("Option3"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(control<QRadioButton>(*w, "Option3")->isChecked());
    // With an option chosen, Tab comes to the chosen one.
    control<QWidget>(*w, "Command3")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(focusedName(), QStringLiteral("Option3"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(focusedName(), QStringLiteral("Command5"));
}

void tst_access::enterAndSpacePressFocusedButtons_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    for (const char *button : {"Command1", "Command2", "Command3", "Command4", "Command5"}) {
        for (const auto &[name, key] : {std::pair{"Enter", Qt::Key_Return},
                                        std::pair{"keypad Enter", Qt::Key_Enter},
                                        std::pair{"Space", Qt::Key_Space}}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 on %2").arg(QLatin1String(name), QLatin1String(button))))
                << "frmquery" << button << int(key);
        }
    }
    for (const char *button : {"Command2", "Command1", "cmdCancel"})
        QTest::newRow(qPrintable(QStringLiteral("Space on sign-in %1").arg(QLatin1String(button))))
            << "frmLogin" << button << int(Qt::Key_Space);
}

void tst_access::enterAndSpacePressFocusedButtons()
{
    QFETCH(QString, window);
    QFETCH(QString, button);
    QFETCH(int, key);
    QWidget *w = open(window);
    if (window == u"frmquery")
        control<QLineEdit>(*w, "Text2")->clear(); // the single query then only says so
    // The link buttons of the sign-in window open pages: caught here, not in a browser.
    UrlCatcher browser;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    auto restore = qScopeGuard([] {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    });
    auto *target = w->findChild<QPushButton *>(button);
    QVERIFY(target);
    QSignalSpy clicks(target, &QAbstractButton::clicked);
    target->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), target);
    // Through the window system, as a real key press arrives.
    QTest::keyClick(w->windowHandle(), Qt::Key(key));
    QCOMPARE(clicks.size(), 1);
}

void tst_access::linkTakesFocusAndOpensOnEnterOrSpace_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

void tst_access::linkTakesFocusAndOpensOnEnterOrSpace()
{
    QFETCH(int, key);
    auto *w = static_cast<frmquery *>(open(QStringLiteral("frmquery")));
    auto *link = control<ClickableLabel>(*w, "Label13");
    QSignalSpy opened(w, &frmquery::excelLinkClicked);
    control<QWidget>(*w, "Command5")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), link);
    QTest::keyClick(w->windowHandle(), Qt::Key(key));
    QCOMPARE(opened.size(), 1);
    // A key held down opens the page once.
    QTest::keyPress(link, Qt::Key(key));
    QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(link, &repeat);
    QTest::keyRelease(link, Qt::Key(key));
    QCOMPARE(opened.size(), 2);
    // Other keys do nothing.
    QTest::keyClick(link, Qt::Key_A);
    QCOMPARE(opened.size(), 2);
}

void tst_access::spokenNames_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("named"); // control=name pairs the captions give
    QTest::newRow("frmquery") << "frmquery"
                              << QStringList{"Text3=打开的文件", "Text4=保存的文件",
                                             "Text5=单个查询时间间隔", "List1=待查询列表",
                                             "Text1=批量查询结果", "Text2=单个查询输入",
                                             "Text6=单个查询结果", "Command4=单个查询",
                                             "Command6=停止查询", "Label13=查询结果导出Excel方法",
                                             "Command7=导出Excel"};
    QTest::newRow("frmLogin") << "frmLogin"
                              << QStringList{"mobile=手机号", "txtpass=密码", "Check1=记住手机号/密码",
                                             "cmdOK=登 录"};
}

void tst_access::spokenNames()
{
    QFETCH(QString, window);
    QFETCH(QStringList, named);
    QWidget *w = open(window);

    // Every control a user can focus has a name of its own in the window.
    QHash<QString, QString> byName;
    for (QWidget *child : w->findChildren<QWidget *>()) {
        if (!(child->focusPolicy() & Qt::TabFocus) || !child->isVisibleTo(w))
            continue;
        const QString who = child->objectName();
        const QString name = spokenName(child);
        QVERIFY2(!name.trimmed().isEmpty(), qPrintable(who));
        QVERIFY2(!byName.contains(name),
                 qPrintable(QStringLiteral("%1 and %2: %3").arg(byName.value(name), who, name)));
        byName.insert(name, who);
    }
    for (const QString &pair : named) {
        const QStringList parts = pair.split(u'=');
        QWidget *control = w->findChild<QWidget *>(parts[0]);
        QVERIFY2(control, qPrintable(parts[0]));
        QCOMPARE(spokenName(control), parts[1]);
    }
}

void tst_access::labelsReadable_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("dark");
    for (const char *window : {"frmquery", "frmLogin"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 light").arg(QLatin1String(window)))) << window << false;
        QTest::newRow(qPrintable(QStringLiteral("%1 dark").arg(QLatin1String(window)))) << window << true;
    }
}

void tst_access::labelsReadable()
{
    QFETCH(QString, window);
    QFETCH(bool, dark);
    if (dark)
        QApplication::setPalette(darkPalette());
    QWidget *w = open(window);
    if (auto *query = qobject_cast<frmquery *>(w)) {
        query->setAccount(QStringLiteral("演示用户"), QStringLiteral("1000"));
        control<QLabel>(*query, "Label1")->setText(QStringLiteral("共导入待查询数据： 4"));
        control<QLabel>(*query, "Label2")->setText(QStringLiteral("正在查询第:  1  个"));
    }

    int checked = 0;
    for (QLabel *label : w->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(w) || label->text().isEmpty())
            continue;
        const QByteArray who = label->objectName().toLatin1();
        const QColor text = label->palette().color(QPalette::Active, label->foregroundRole());
        const QImage shot = label->grab().toImage();
        const QColor background(shot.pixel(0, 0)); // a corner: behind the text, never on it
        QVERIFY2(drawsColour(shot, text), who.constData()); // the colour is what is drawn
        const double contrast = contrastRatio(text, background);
        QVERIFY2(contrast >= kReadableContrast,
                 qPrintable(QStringLiteral("%1: %2 on %3, %4:1")
                                .arg(QString::fromLatin1(who), text.name(), background.name())
                                .arg(contrast, 0, 'f', 2)));
        ++checked;
    }
    QCOMPARE(checked, window == u"frmquery" ? 13 : 2);

    if (auto *query = qobject_cast<frmquery *>(w)) {
        // The special colours: exactly the window's own on a light palette, their hues kept on
        // a dark one.
        const QList<std::pair<const char *, QColor>> colours{{"Label9", QColor(0, 64, 0)},
                                                             {"Label10", QColor(0, 64, 0)},
                                                             {"Label11", QColor(192, 0, 0)},
                                                             {"Label12", QColor(192, 0, 0)},
                                                             {"Label13", QColor(0, 0, 255)}};
        for (const auto &[name, wanted] : colours) {
            const QColor shown = control<QLabel>(*query, name)->palette().color(QPalette::WindowText);
            if (!dark) {
                QCOMPARE(shown, wanted);
                continue;
            }
            QVERIFY2(shown.lightnessF() > wanted.lightnessF(), name);
            QVERIFY2(qAbs(shown.hslHue() - wanted.hslHue()) <= 2, name);
        }
        // The file boxes keep the button face of this palette.
        QCOMPARE(control<QWidget>(*query, "Text3")->palette().color(QPalette::Base),
                 query->palette().color(QPalette::Button));
    }
}

void tst_access::followsAPaletteChangeWhileOpen()
{
    auto *w = static_cast<frmquery *>(open(QStringLiteral("frmquery")));
    auto *name = control<QLabel>(*w, "Label9");
    QCOMPARE(name->palette().color(QPalette::WindowText), QColor(0, 64, 0));

    QApplication::setPalette(darkPalette());
    QCoreApplication::processEvents();
    const QColor onDark = name->palette().color(QPalette::WindowText);
    QVERIFY(contrastRatio(onDark, name->palette().color(QPalette::Window)) >= kReadableContrast);
    QVERIFY(contrastRatio(control<QLabel>(*w, "Label13")->palette().color(QPalette::WindowText),
                          w->palette().color(QPalette::Window)) >= kReadableContrast);
    QCOMPARE(control<QWidget>(*w, "Text4")->palette().color(QPalette::Base),
             darkPalette().color(QPalette::Button));

    // And back.
    QApplication::setPalette(QApplication::style()->standardPalette());
    QCoreApplication::processEvents();
    QCOMPARE(name->palette().color(QPalette::WindowText), QColor(0, 64, 0));
}

QTEST_MAIN(tst_access)
#include "tst_access.moc"
