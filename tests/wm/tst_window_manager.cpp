// Both windows on a real X server under a real window manager (openbox, started with its own
// Xvfb by under-openbox.sh): the frame the window manager puts round each window, read back
// from the X server, lies inside the work area that it leaves free of the panel, also when the
// window manager frames the window late, as on a loaded machine. The sign-in window at start,
// the query window after a real sign-in against the stand-in, with the default, 12 pt and 16 pt
// fonts; CTest runs it once per scale.
#include "signin/RememberedLogin.h"
#include "signin/frmLogin.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <csignal>
#include <optional>
#include <sys/types.h>

#include "support/Controls.h"
#include "support/TestService.h"

using namespace zelvar;
using test::control;

namespace {

// How long the window manager is held while a window is shown: longer than the program takes
// to settle its windows by itself.
constexpr int kLateWindowManagerMs = 1000;

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The numbers after "=" in xprop's answer, as "_NET_WORKAREA(CARDINAL) = 0, 0, 1366, 738".
QList<int> cardinals(const QString &xprop)
{
    QList<int> numbers;
    const qsizetype equals = xprop.indexOf(u'=');
    if (equals < 0)
        return numbers;
    for (const QString &part : xprop.mid(equals + 1).split(u',')) {
        bool ok = false;
        const int number = part.trimmed().toInt(&ok);
        if (!ok)
            return {};
        numbers << number;
    }
    return numbers;
}

int xwininfoValue(const QString &answer, const char *label)
{
    const QRegularExpression line(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(label)));
    const QRegularExpressionMatch match = line.match(answer);
    return match.hasMatch() ? match.captured(1).toInt() : INT_MIN;
}

// What the X server says of a window: where the client is, and the frame round it.
struct Placement {
    QRect client;
    QMargins extents; // _NET_FRAME_EXTENTS: what the window manager added on each side
    bool viewable = false;
    QRect frame() const { return client.marginsAdded(extents); }
};

std::optional<Placement> placementOf(WId window)
{
    const QString id = QString::number(window);
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    const QList<int> extents = cardinals(
        run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")}));
    if (info.isEmpty() || extents.size() != 4)
        return std::nullopt;
    Placement placement;
    placement.client =
        QRect(xwininfoValue(info, "Absolute upper-left X"), xwininfoValue(info, "Absolute upper-left Y"),
              xwininfoValue(info, "Width"), xwininfoValue(info, "Height"));
    // left, right, top, bottom
    placement.extents = QMargins(extents[0], extents[2], extents[1], extents[3]);
    placement.viewable = info.contains(QLatin1String("IsViewable"));
    return placement;
}

// The area the window manager leaves to windows on the current desktop.
QRect workArea()
{
    const QList<int> area =
        cardinals(run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")}));
    return area.size() >= 4 ? QRect(area[0], area[1], area[2], area[3]) : QRect();
}

QString describe(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// Typed one key event per character, as a user types.
void typeText(QWidget *widget, const QString &text)
{
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

} // namespace

class tst_window_manager : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void frameInsideTheWorkArea_data();
    void frameInsideTheWorkArea();

private:
    // Holds the window manager, or lets it go on; a no-op for a prompt one.
    void holdWindowManager(bool hold);

    std::unique_ptr<test::TestService> m_service;
    QTemporaryDir m_loginFolder;
    QFont m_defaultFont;
    pid_t m_windowManager = 0;
    QPointer<frmLogin> m_login;
    QPointer<frmquery> m_query;
};

void tst_window_manager::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    m_windowManager = pid_t(qEnvironmentVariableIntValue("ZELVAR_WM_PID"));
    QVERIFY2(m_windowManager > 0, "run by under-openbox.sh, which names the window manager");
    QVERIFY2(workArea().isValid(), "the window manager sets no work area");
    QVERIFY(m_loginFolder.isValid());
    setRememberedLoginFolderForTests(m_loginFolder.path());
    m_service = std::make_unique<test::TestService>();
    QVERIFY(m_service->ok());
    m_defaultFont = QApplication::font();
    // A message box would stand in front of the windows measured.
    setMessageRecorder([](const MessageCall &call) { qWarning() << "message:" << call.text; });
}

void tst_window_manager::cleanup()
{
    holdWindowManager(false);
    delete m_query.data();
    delete m_login.data();
    QApplication::setFont(m_defaultFont);
}

void tst_window_manager::holdWindowManager(bool hold)
{
    if (m_windowManager > 0)
        ::kill(m_windowManager, hold ? SIGSTOP : SIGCONT);
}

void tst_window_manager::frameInsideTheWorkArea_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("pointSize"); // 0: the platform's own font
    QTest::addColumn<bool>("late");     // the window manager frames the window a second late
    for (const char *window : {"frmLogin", "frmquery"}) {
        for (int points : {0, 12, 16}) {
            for (bool late : {false, true}) {
                const QByteArray tag = QByteArray(window) + ' ' +
                                       (points ? QByteArray::number(points) + " pt" : "default font") +
                                       (late ? ", late window manager" : "");
                QTest::newRow(tag.constData()) << QString::fromLatin1(window) << points << late;
            }
        }
    }
}

void tst_window_manager::frameInsideTheWorkArea()
{
    QFETCH(QString, window);
    QFETCH(int, pointSize);
    QFETCH(bool, late);
    if (pointSize) {
        QFont font = m_defaultFont;
        font.setPointSize(pointSize);
        QApplication::setFont(font);
    }

    const bool signIn = window == u"frmquery";
    holdWindowManager(late && !signIn);
    m_login = new frmLogin;
    m_login->show();
    QWidget *measured = m_login;
    if (signIn) {
        // Signed in as a user does it, and the query window opens from the accepted sign-in.
        QVERIFY(QTest::qWaitForWindowExposed(m_login));
        typeText(control<QLineEdit>(*m_login, "mobile"), test::TestService::demoMobile());
        typeText(control<QLineEdit>(*m_login, "txtpass"), test::TestService::demoPassword());
        holdWindowManager(late);
        QTest::mouseClick(control<QPushButton>(*m_login, "cmdOK"), Qt::LeftButton);
        m_query = m_login->queryWindow();
        QVERIFY(m_query);
        measured = m_query;
    }
    if (late) {
        QTest::qWait(kLateWindowManagerMs); // the program's own settling goes on meanwhile
        holdWindowManager(false);
    }
    const WId id = measured->winId();

    const QRect area = workArea();
    std::optional<Placement> placement;
    auto inside = [&] {
        placement = placementOf(id);
        return placement && placement->viewable && area.contains(placement->frame());
    };
    QTRY_VERIFY2_WITH_TIMEOUT(
        inside(),
        qPrintable(QStringLiteral("frame %1 (client %2), work area %3")
                       .arg(placement ? describe(placement->frame()) : QStringLiteral("none"),
                            placement ? describe(placement->client) : QStringLiteral("none"),
                            describe(area))),
        10000);
    // Whatever the window still does once the window manager's last word is in: Qt's own
    // account of the frame agrees with the server's, and the frame is still inside.
    QWindow *handle = measured->windowHandle();
    const qreal scale = handle->devicePixelRatio();
    auto agrees = [&] {
        placement = placementOf(id);
        if (!placement)
            return false;
        const QRect own = handle->frameGeometry();
        const QRect native(QPoint(qRound(own.x() * scale), qRound(own.y() * scale)),
                           QSize(qRound(own.width() * scale), qRound(own.height() * scale)));
        const QRect server = placement->frame();
        return qAbs(native.left() - server.left()) <= 2 && qAbs(native.top() - server.top()) <= 2 &&
               qAbs(native.right() - server.right()) <= 2 && qAbs(native.bottom() - server.bottom()) <= 2;
    };
    QTRY_VERIFY2(agrees(),
                 qPrintable(QStringLiteral("server %1, Qt %2 at %3")
                                .arg(placement ? describe(placement->frame()) : QStringLiteral("none"),
                                     describe(handle->frameGeometry()))
                                .arg(scale)));
    QCoreApplication::processEvents();
    placement = placementOf(id);
    QVERIFY(placement);
    QVERIFY2(area.contains(placement->frame()),
             qPrintable(QStringLiteral("frame %1 in %2").arg(describe(placement->frame()), describe(area))));
    // Centred, as the program puts a window it has not been asked to move.
    const QPoint off = placement->frame().center() - area.center();
    QVERIFY2(qAbs(off.x()) <= 3 && qAbs(off.y()) <= 3,
             qPrintable(QStringLiteral("frame %1 in %2").arg(describe(placement->frame()), describe(area))));
    qInfo().noquote() << QStringLiteral("frame %1, client %2, extents %3,%4,%5,%6, work area %7")
                             .arg(describe(placement->frame()), describe(placement->client))
                             .arg(placement->extents.left())
                             .arg(placement->extents.right())
                             .arg(placement->extents.top())
                             .arg(placement->extents.bottom())
                             .arg(describe(area));

    // A window too large for the area scrolls rather than leave part of itself off it.
    auto *scroll = measured->findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    QVERIFY(scroll);
    QWidget *content = scroll->widget();
    if (content->width() > scroll->viewport()->width() || content->height() > scroll->viewport()->height())
        QVERIFY(scroll->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff);
}

QTEST_MAIN(tst_window_manager)
#include "tst_window_manager.moc"
