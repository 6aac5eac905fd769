// Both windows without a mouse and without sight: the Tab order, Enter and Space on buttons and
// on the link, the keys of a batch run and where the focus goes during one, the names, values,
// roles and announcements a screen reader gets (Qt's accessibility interface is the reader), and
// text that stays readable on a dark palette.
#include "lookup/BatchRun.h"
#include "lookup/Pacing.h"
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
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <qpa/qwindowsysteminterface.h>

#include "support/Controls.h"
#include "support/DarkPalette.h"
#include "support/DataHome.h"
#include "support/TestService.h"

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
            // The limit is exclusive: for the colour (0, 64, 0) and tolerance 40, a pixel (39,
            // 103, 39) matches and (40, 64, 0) does not. The slack is for text edges, which
            // smoothing blends with the background.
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
    // A widget without an accessible interface gives an empty name, which spokenNames() reports as
    // a failure.
    return face ? face->text(QAccessible::Name) : QString();
}

QString spoken(QWidget *widget, QAccessible::Text what)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(what) : QString();
}

// What a screen reader was told: the events Qt's accessibility sent, as the reader gets them.
struct Told {
    QAccessible::Event type;
    QPointer<QObject> object;
    QString text; // a value change's value, or an announcement's message
};
QList<Told> s_told;

void recordTold(QAccessibleEvent *event)
{
    Told told{event->type(), event->object(), QString()};
    if (event->type() == QAccessible::ValueChanged)
        told.text = static_cast<QAccessibleValueChangeEvent *>(event)->value().toString();
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    if (event->type() == QAccessible::Announcement)
        told.text = static_cast<QAccessibleAnnouncementEvent *>(event)->message();
#endif
    s_told << told;
}

QStringList toldBy(QObject *object, QAccessible::Event type)
{
    QStringList texts;
    for (const Told &told : std::as_const(s_told))
        if (told.object == object && told.type == type)
            texts << told.text;
    return texts;
}

const QStringList kFour{QStringLiteral("13800138000"), QStringLiteral("13900139000"),
                        QStringLiteral("13700137000"), QStringLiteral("13812345678")};

// A query window signed in at the stand-in, ready for a mobile batch over four items into a
// result file of its own, with a short pause; onPause runs at the start of every pause.
class RunFixture {
public:
    RunFixture()
    {
        if (!dataHome.ok() || !service.ok() || !service.signIn() || !dir.isValid())
            return;
        control<QLineEdit>(window, "Text5")->setText(QStringLiteral("30"));
        control<QLineEdit>(window, "Text4")->setText(dir.filePath(QStringLiteral("结果.txt")));
        control<QListWidget>(window, "List1")->addItems(kFour);
        control<QRadioButton>(window, "Option2")->setChecked(true);
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            return;
        // Every pass of an event loop, which during a run means inside a pause.
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [this] {
            clswaitabletimer *current = currentWaitableTimer();
            if (!current || current->serial() == lastSerial)
                return;
            lastSerial = current->serial();
            ++pauses;
            if (onPause)
                onPause(pauses);
        });
        watcher.start();
        service.server().clearRequests();
        ready = true;
    }

    QPushButton *start() { return control<QPushButton>(window, "Command5"); }
    QPushButton *stop() { return control<QPushButton>(window, "Command6"); }
    QProgressBar *bar() { return control<QProgressBar>(window, "ProgressBar1"); }
    QString focused() const
    {
        const QWidget *focus = QApplication::focusWidget();
        return focus ? focus->objectName() : QStringLiteral("nothing");
    }
    int lookups()
    {
        int sent = 0;
        for (const standin::RecordedRequest &request : service.server().requests())
            sent += request.path.startsWith(QStringLiteral("/pcbatch/query_"));
        return sent;
    }
    // A key as the window system delivers it, to whatever has the focus.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window.windowHandle(), Qt::Key(key), modifiers);
    }

    test::DataHome dataHome; // the run's stop records
    test::TestService service;
    frmquery window;
    QTemporaryDir dir;
    bool ready = false;
    int pauses = 0;
    std::function<void(int pause)> onPause;

private:
    QTimer watcher;
    int lastSerial = 0;
};

} // namespace

// Takes the addresses the windows open, instead of a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by the name passed to setUrlHandler(), so it has to stay a slot
    // called "open" that takes one QUrl.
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

    void runKeysAreInTheTooltips();
    void keysAndFocusOfARun_data();
    void keysAndFocusOfARun();
    void kindOptionsTakeTheFocusOnTheCheckedOne_data();
    void kindOptionsTakeTheFocusOnTheCheckedOne();
    void singleAnswerIsAnnounced();
    void barSaysItsTextAndTheEndItsSummary();
    void messageBoxesSayWhatTheyAre_data();
    void messageBoxesSayWhatTheyAre();

private:
    // Kept out of the slots section, or QtTest would take it for a test. The window returned stays
    // owned by m_window and is deleted in cleanup(), not by the caller.
    QWidget *open(const QString &which);

    QTemporaryDir m_loginFolder;
    // Turns null by itself when the window is destroyed, which lets cleanup() run after a test
    // that opened none or lost it.
    QPointer<QWidget> m_window;
    QStringList m_messages;
};

void tst_access::initTestCase()
{
    // As when a screen reader listens: Qt then sends its accessibility events, here to us.
    QPlatformAccessibility *platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
    QVERIFY(platform);
    QAccessible::installUpdateHandler(recordTold);
    platform->setActive(true);
    QVERIFY(QAccessible::isActive());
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
    s_told.clear();
}

QWidget *tst_access::open(const QString &which)
{
    // Any name other than "frmLogin" opens the query window, so a mistyped name in a data row
    // shows up as a missing control rather than here.
    if (which == QLatin1String("frmLogin"))
        m_window = new frmLogin;
    else
        m_window = new frmquery;
    m_window->show();
    m_window->activateWindow();
    // QApplication::focusWidget() is null while no window of the program is active, and the key
    // tests send keys to that widget. A timeout only prints a warning; the test goes on with the
    // window as it is.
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
    const QStringList idle{"Command1", "Command2", "Text5",    "Text3",    "Text4",
                           "Command3", "Option1",  "Command5", "Label13",  "Command7",
                           "List1",    "Text1",    "Text2",    "Command4", "Text6"};
    QStringList running = idle;
    running.insert(running.indexOf(QStringLiteral("Label13")), QStringLiteral("Command6"));
    QTest::newRow("frmquery") << "frmquery" << false << idle;
    QTest::newRow("frmquery during a batch") << "frmquery" << true << running;
    QTest::newRow("frmLogin") << "frmLogin" << false
                              << QStringList{"mobile",   "txtpass",  "Check1",   "cmdOK",
                                             "Command2", "Command1", "cmdCancel"};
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
        QCOMPARE(control<QPlainTextEdit>(*w, "Text6")->toPlainText(), QStringLiteral("单个卡号查询结果"));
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
    // Three presses of Right lead from Option1 to Option4. One Left then steps back to Option3,
    // which Space checks.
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
    // One Tab leaves the group from the middle: it skips Option4 and goes straight to the control
    // after the group.
    QCOMPARE(focusedName(), QStringLiteral("Command5"));
}

void tst_access::enterAndSpacePressFocusedButtons_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    for (const char *button : {"Command1", "Command2", "Command3", "Command4", "Command5"}) {
        for (const auto &[name, key] :
             {std::pair{"Enter", Qt::Key_Return}, std::pair{"keypad Enter", Qt::Key_Enter},
              std::pair{"Space", Qt::Key_Space}}) {
            QTest::newRow(
                qPrintable(QStringLiteral("%1 on %2").arg(QLatin1String(name), QLatin1String(button))))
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
    // The checks below return from the function when they fail, and the guard still runs then. It
    // is declared after the catcher and so runs before the catcher is destroyed; otherwise the
    // handlers would point to a dead object.
    auto restore = qScopeGuard([] {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    });
    auto *target = w->findChild<QPushButton *>(button);
    QVERIFY(target);
    QSignalSpy clicks(target, &QAbstractButton::clicked);
    target->setFocus(Qt::TabFocusReason);
    // The key goes to the window, which passes it to whatever has the focus. This check ties the
    // click counted below to the right button.
    QCOMPARE(QApplication::focusWidget(), target);
    // Through the window system, as a real key press arrives.
    QTest::keyClick(w->windowHandle(), Qt::Key(key));
    // Exactly one click: a key that does nothing fails, and so does one that fires on both press
    // and release.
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
    // open() creates a frmquery for this name, so the cast fits the real type.
    auto *w = static_cast<frmquery *>(open(QStringLiteral("frmquery")));
    auto *link = control<ClickableLabel>(*w, "Label13");
    QSignalSpy opened(w, &frmquery::excelLinkClicked);
    control<QWidget>(*w, "Command5")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The link comes directly after Command5 here because the stop button between them is disabled
    // in a window just opened.
    QCOMPARE(QApplication::focusWidget(), link);
    QTest::keyClick(w->windowHandle(), Qt::Key(key));
    QCOMPARE(opened.size(), 1);
    // A key held down opens the page once.
    QTest::keyPress(link, Qt::Key(key));
    // The last argument marks the event as an auto-repeat, which is what the system sends while a
    // key is held. Press, repeat and release together may add only one opening, taking the count
    // from 1 to 2.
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
                              << QStringList{"Text3=打开的文件",       "Text4=保存的文件",
                                             "Text5=单个查询时间间隔", "List1=待查询列表",
                                             "Text1=批量查询结果",     "Text2=单个查询输入",
                                             "Text6=单个查询结果",     "Command4=单个查询",
                                             "Command6=停止查询",      "Label13=查询结果导出Excel方法",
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
        // The policy is tested as a bit, so controls that take focus by Tab and by click are
        // included and those that take it by click alone are not. Disabled controls count too,
        // which is how Command6 gets checked outside a batch.
        if (!(child->focusPolicy() & Qt::TabFocus) || !child->isVisibleTo(w))
            continue;
        const QString who = child->objectName();
        const QString name = spokenName(child);
        QVERIFY2(!name.trimmed().isEmpty(), qPrintable(who));
        // Two controls with the same name sound alike to someone who cannot see the window. The
        // map is keyed by name so that the failure message can give both controls.
        QVERIFY2(!byName.contains(name),
                 qPrintable(QStringLiteral("%1 and %2: %3").arg(byName.value(name), who, name)));
        byName.insert(name, who);
    }
    for (const QString &pair : named) {
        // Splits "Text3=打开的文件" into the object name and the expected name. Neither part may
        // contain an equals sign, as only the first two pieces are used.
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
        const QColor background(shot.pixel(0, 0));          // a corner: behind the text, never on it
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
    // The starting point: the window's own green on the light palette, compared again at the end.
    QCOMPARE(name->palette().color(QPalette::WindowText), QColor(0, 64, 0));

    QApplication::setPalette(darkPalette());
    // Lets events still waiting after the palette change reach the window before its colours are
    // read.
    QCoreApplication::processEvents();
    const QColor onDark = name->palette().color(QPalette::WindowText);
    QVERIFY(contrastRatio(onDark, name->palette().color(QPalette::Window)) >= kReadableContrast);
    QVERIFY(contrastRatio(control<QLabel>(*w, "Label13")->palette().color(QPalette::WindowText),
                          w->palette().color(QPalette::Window)) >= kReadableContrast);
    // The file box must follow to the button colour of the new palette, not keep the one it had
    // when the window was built.
    QCOMPARE(control<QWidget>(*w, "Text4")->palette().color(QPalette::Base),
             darkPalette().color(QPalette::Button));

    // And back.
    QApplication::setPalette(QApplication::style()->standardPalette());
    QCoreApplication::processEvents();
    // Exact equality shows that the colour is restored and not merely darkened again. A green
    // worked back from the lightened one could end a step or two away from (0, 64, 0).
    QCOMPARE(name->palette().color(QPalette::WindowText), QColor(0, 64, 0));
}

void tst_access::runKeysAreInTheTooltips()
{
    QWidget *w = open(QStringLiteral("frmquery"));
    for (const auto &[name, caption, tip] :
         {std::tuple{"Command5", "开始查询", "开始批量查询（F5 或 Ctrl+Enter）"},
          std::tuple{"Command6", "停止查询", "停止批量查询（Esc）"}}) {
        auto *button = control<QPushButton>(*w, name);
        QCOMPARE(button->text(), QString::fromUtf8(caption));
        QCOMPARE(button->toolTip(), QString::fromUtf8(tip));
        QCOMPARE(spoken(button, QAccessible::Description), QString::fromUtf8(tip)); // read out too
    }
}

void tst_access::keysAndFocusOfARun_data()
{
    QTest::addColumn<QString>("from"); // the control that has the focus before the start
    QTest::addColumn<int>("startKey"); // pressed there; Space presses the focused button
    QTest::addColumn<int>("startModifiers");
    QTest::addColumn<QString>("stopBy"); // in the first pause; "" lets the run end
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("lookups");
    const int none = int(Qt::NoModifier);
    const int ctrl = int(Qt::ControlModifier);
    const QString end = QStringLiteral("本次批量查询结束");
    const QString stopped = stoppedText(2);
    QTest::newRow("Space on 开始查询, to the end")
        << "Command5" << int(Qt::Key_Space) << none << "" << end << 4;
    QTest::newRow("F5 in the pause box") << "Text5" << int(Qt::Key_F5) << none << "" << end << 4;
    QTest::newRow("Ctrl+Enter in the single-query box")
        << "Text2" << int(Qt::Key_Return) << ctrl << "" << end << 4;
    QTest::newRow("keypad Ctrl+Enter on the list") << "List1" << int(Qt::Key_Enter) << ctrl << "" << end << 4;
    QTest::newRow("stopped by Esc") << "Command5" << int(Qt::Key_Space) << none << "Esc" << stopped << 1;
    QTest::newRow("stopped by Esc in the log")
        << "Command5" << int(Qt::Key_F5) << none << "Esc in the log" << stopped << 1;
    QTest::newRow("stopped by Space on 停止查询")
        << "Command5" << int(Qt::Key_Space) << none << "Space" << stopped << 1;
    // The box's own Esc answers the box (否: go on) and stops nothing.
    QTest::newRow("Esc in the close question")
        << "Command5" << int(Qt::Key_Space) << none << "Esc in the close question" << end << 4;
}

void tst_access::keysAndFocusOfARun()
{
    QFETCH(QString, from);
    QFETCH(int, startKey);
    QFETCH(int, startModifiers);
    QFETCH(QString, stopBy);
    QFETCH(QString, message);
    QFETCH(int, lookups);
    RunFixture run;
    QVERIFY(run.ready);
    QWidget *first = control<QWidget>(run.window, from.toLatin1().constData());
    first->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), first);

    QStringList inPauses; // what had the focus, and whether 开始查询 was enabled
    bool questionClosed = false;
    run.onPause = [&](int pause) {
        inPauses << run.focused() + (run.start()->isEnabled() ? QStringLiteral(" start enabled") : QString());
        // The start keys do nothing while a run goes on: no second run, no item twice.
        run.press(Qt::Key_F5);
        run.press(Qt::Key_Return, Qt::ControlModifier);
        if (pause != 1 || stopBy.isEmpty())
            return;
        if (stopBy == u"Esc") {
            run.press(Qt::Key_Escape);
        } else if (stopBy == u"Esc in the log") {
            control<QWidget>(run.window, "Text1")->setFocus(Qt::MouseFocusReason);
            run.press(Qt::Key_Escape);
        } else if (stopBy == u"Space") {
            run.press(Qt::Key_Space);
        } else {
            // The close asks first; its box takes the keys.
            QTimer::singleShot(0, [&] {
                // The box deletes itself once answered.
                QPointer<QMessageBox> box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (!box)
                    return;
                QTest::keyClick(box->windowHandle(), Qt::Key_Escape);
                questionClosed = !box || !box->isVisible();
                // The window gets the keys again, as a window manager gives them back.
                run.window.activateWindow();
            });
            run.window.close();
        }
    };
    run.press(startKey, Qt::KeyboardModifiers(startModifiers));

    QCOMPARE(m_messages, QStringList{message});
    QCOMPARE(run.lookups(), lookups);
    QVERIFY(!inPauses.isEmpty());
    // The stop button has the focus while the run goes on, the start button again after it.
    QCOMPARE(inPauses.first(), QStringLiteral("Command6"));
    QCOMPARE(run.focused(), QStringLiteral("Command5"));
    QVERIFY(run.start()->isEnabled());
    QVERIFY(!run.stop()->isEnabled());
    QCOMPARE(run.stop()->text(), QStringLiteral("停止查询"));
    if (stopBy.startsWith(u"Esc in the close")) {
        QVERIFY(questionClosed);
        QVERIFY(run.window.isVisible());
        QCOMPARE(inPauses, QStringList(4, QStringLiteral("Command6")));
    }

    // Esc with no run does nothing: no message, the window stays as it is. Nor do the repeats
    // of a start key held down since the run began.
    m_messages.clear();
    run.press(Qt::Key_Escape);
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
        run.window.windowHandle(), QEvent::KeyPress, startKey, Qt::KeyboardModifiers(startModifiers),
        QString(), true);
    QVERIFY(m_messages.isEmpty());
    QVERIFY(run.window.isVisible());
    QCOMPARE(run.focused(), QStringLiteral("Command5"));
    QCOMPARE(run.lookups(), lookups);
}

void tst_access::kindOptionsTakeTheFocusOnTheCheckedOne_data()
{
    QTest::addColumn<QStringList>("checkedInTurn"); // from code, as the import's guess does
    QTest::newRow("手机归属地") << QStringList{"Option2"};
    QTest::newRow("身份证行政区划") << QStringList{"Option4"};
    QTest::newRow("IP归属地 after 手机归属地") << QStringList{"Option2", "Option3"};
}

void tst_access::kindOptionsTakeTheFocusOnTheCheckedOne()
{
    QFETCH(QStringList, checkedInTurn);
    QWidget *w = open(QStringLiteral("frmquery"));
    auto focusedName = [] { return QApplication::focusWidget()->objectName(); };
    // The focus has been on the first option before, which Qt would keep as the Tab stop.
    control<QWidget>(*w, "Option1")->setFocus(Qt::TabFocusReason);
    for (const QString &name : checkedInTurn)
        w->findChild<QRadioButton *>(name)->setChecked(true);
    const QString checked = checkedInTurn.last();

    control<QWidget>(*w, "Command3")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w->windowHandle(), Qt::Key_Tab);
    QCOMPARE(focusedName(), checked);
    QTest::keyClick(w->windowHandle(), Qt::Key_Tab);
    QCOMPARE(focusedName(), QStringLiteral("Command5"));
    QTest::keyClick(w->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focusedName(), checked);
    QCOMPARE(spoken(QApplication::focusWidget(), QAccessible::Name),
             w->findChild<QRadioButton *>(checked)->text());
    QVERIFY(QAccessible::queryAccessibleInterface(QApplication::focusWidget())->state().checked);
    // From the checked one an arrow key chooses the kind beside it, which then has the focus, so
    // a screen reader says which kind the next run is of.
    const int next = checked.right(1).toInt() - 1;
    QTest::keyClick(w->windowHandle(), Qt::Key_Left);
    QCOMPARE(focusedName(), QStringLiteral("Option%1").arg(next));
    QVERIFY(QAccessible::queryAccessibleInterface(QApplication::focusWidget())->state().checked);
    const std::optional<LookupKind> kind = static_cast<frmquery *>(w)->selectedKind();
    QVERIFY(kind);
    QCOMPARE(QString::fromLatin1(kindInfo(*kind).optionName), focusedName());
}

void tst_access::singleAnswerIsAnnounced()
{
    test::TestService service;
    QVERIFY(service.ok() && service.signIn());
    QWidget *w = open(QStringLiteral("frmquery"));
    auto *input = control<QLineEdit>(*w, "Text2");
    auto *answer = control<QPlainTextEdit>(*w, "Text6");
    input->setText(QStringLiteral("13800138000"));
    input->setFocus(Qt::TabFocusReason);
    s_told.clear();
    QTest::keyClick(w->windowHandle(), Qt::Key_Return);

    const QString line = answer->toPlainText();
    QVERIFY2(line.startsWith(QStringLiteral("13800138000")), qPrintable(line));
    QCOMPARE(spoken(answer, QAccessible::Value), line);
    // Told to the reader though the focus stays in the input, for the next query.
    QCOMPARE(toldBy(answer, QAccessible::ValueChanged), QStringList{line});
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QCOMPARE(toldBy(answer, QAccessible::Announcement), QStringList{line});
#endif
    QCOMPARE(QApplication::focusWidget(), input);
}

void tst_access::barSaysItsTextAndTheEndItsSummary()
{
    RunFixture run;
    QVERIFY(run.ready);
    QStringList spokenInPauses;
    QStringList shownInPauses;
    QVariantList valuesInPauses;
    run.onPause = [&](int) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(run.bar());
        QCOMPARE(face->role(), QAccessible::ProgressBar);
        QVERIFY(face->valueInterface());
        spokenInPauses << face->text(QAccessible::Value);
        shownInPauses << run.bar()->text();
        valuesInPauses << face->valueInterface()->currentValue();
    };
    run.start()->setFocus(Qt::TabFocusReason);
    s_told.clear();
    run.press(Qt::Key_Space);
    QCOMPARE(m_messages, QStringList{QStringLiteral("本次批量查询结束")});

    QCOMPARE(spokenInPauses.size(), 4);
    QCOMPARE(spokenInPauses, shownInPauses);
    // Once three items are done the bar has a time left, and says it.
    QCOMPARE(spokenInPauses[1], QStringLiteral("1/4"));
    QVERIFY2(spokenInPauses[3].startsWith(QStringLiteral("3/4 剩余约 ")), qPrintable(spokenInPauses[3]));
    QCOMPARE(valuesInPauses[3].toInt(), 3);
    QCOMPARE(QAccessible::queryAccessibleInterface(run.bar())->text(QAccessible::Name),
             QStringLiteral("批量查询进度"));
    // The end, with what the run did, told as the run ends.
    const QString summary = QStringLiteral("完成 4/4：成功 4 条，失败 0 条");
    QCOMPARE(run.bar()->text(), summary);
    QCOMPARE(toldBy(run.bar(), QAccessible::ValueChanged).last(), summary);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QCOMPARE(toldBy(run.bar(), QAccessible::Announcement), QStringList{summary});
#endif
}

void tst_access::messageBoxesSayWhatTheyAre_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("description");
    QTest::newRow("information") << "information" << int(QAccessible::Dialog) << "信息";
    QTest::newRow("question") << "question" << int(QAccessible::Dialog) << "问题";
    QTest::newRow("question with a third answer")
        << "question or cancel" << int(QAccessible::Dialog) << "问题";
    QTest::newRow("warning") << "warning" << int(QAccessible::AlertMessage) << "警告";
}

void tst_access::messageBoxesSayWhatTheyAre()
{
    QFETCH(QString, kind);
    QFETCH(int, role);
    QFETCH(QString, description);
    setMessageRecorder({}); // real boxes
    auto restore = qScopeGuard(
        [this] { setMessageRecorder([this](const MessageCall &call) { m_messages << call.text; }); });
    QWidget *w = open(QStringLiteral("frmquery"));
    const QString text = QStringLiteral("本次批量查询结束");

    QString seen;
    bool closed = false;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(box);
        seen = QStringLiteral("%1|%2|%3|%4|%5")
                   .arg(int(face->role()))
                   .arg(face->text(QAccessible::Description), face->text(QAccessible::Name),
                        face->text(QAccessible::Value))
                   .arg(box->icon() == QMessageBox::NoIcon ? "no icon" : "icon");
        // Its own Esc closes the box, and only the box.
        QTest::keyClick(box->windowHandle(), Qt::Key_Escape);
        closed = !box->isVisible();
    });
    QString title = QStringLiteral("Zelvar");
    if (kind == u"information") {
        ShowMessage(text, w);
    } else if (kind == u"question") {
        QVERIFY(!AskYesNo(text, w));
    } else if (kind == u"question or cancel") {
        QCOMPARE(AskYesNoOrCancel(text, w), Answer::Cancelled);
    } else {
        title = QStringLiteral("文件名");
        ShowWarning(text, title, w);
    }
    QVERIFY(closed);
    QCOMPARE(seen, QStringLiteral("%1|%2|%3|%4|%5")
                       .arg(role)
                       .arg(description, title, text)
                       .arg(kind == u"warning" ? "icon" : "no icon"));
    QVERIFY(w->isVisible());
}

// Supplies main() with a QApplication, which the widgets need before any of them is created.
QTEST_MAIN(tst_access)
#include "tst_access.moc"
