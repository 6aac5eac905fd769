// Both windows on a small screen, scaled, and with larger fonts: within the screen's available
// area, every control reachable, no text squashed. CTest runs this once per screen setting
// (QT_SCALE_FACTOR, the offscreen screen's size and dpi); the fonts are rows of each run.
#include "lookup/BatchRun.h"
#include "signin/RememberedLogin.h"
#include "signin/frmLogin.h"
#include "window/ElidedLabel.h"
#include "window/frmquery.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include "support/Controls.h"

using namespace zelvar;

namespace {

// Long enough for any frame: what a hostile or broken service might send as a user name.
const QString kHugeName = QString(200000, QChar(0x540D)); // 名

// The controls a user sees: named ones, not Qt's own parts.
QList<QWidget *> namedControls(QWidget &window)
{
    // The search goes through all levels, so controls nested in group boxes or in the scroll area
    // are found too.
    QList<QWidget *> controls;
    for (QWidget *child : window.findChildren<QWidget *>()) {
        // Qt names its own helper widgets with a qt_ prefix, such as the viewport of a scroll
        // area. isVisibleTo asks about the child relative to the window, so a control hidden on
        // purpose is left out of the checks.
        const QString name = child->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || !child->isVisibleTo(&window))
            continue;
        controls << child;
    }
    return controls;
}

// Gives the child's rectangle in the ancestor's coordinates. mapTo needs a real ancestor, direct
// or not. Against a viewport the result includes scrolling: a control at y 300 in the content,
// with the bar at 120, comes out at y 180.
QRect rectIn(QWidget *child, QWidget *ancestor)
{
    return QRect(child->mapTo(ancestor, QPoint(0, 0)), child->size());
}

// Lets the window's fitting after its show (queued, and once the frame has settled) run.
void settle()
{
    // qWait keeps handling events while it waits, so queued calls and timers run. The checks that
    // follow read sizes as final, so this time must stay longer than the fitting takes.
    QTest::qWait(400);
}

} // namespace

// Tests share one window slot and one application font. open() fills the slot and cleanup()
// empties it and puts the font back, so no row sees what an earlier one left.
class tst_layout : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void screenIsTheOneAsked();
    void windowsFitAndNothingIsSquashed_data();
    void windowsFitAndNothingIsSquashed();
    void longNameIsElidedAndWidensNothing();
    void followsAFontChangeWhileOpen_data();
    void followsAFontChangeWhileOpen();
    void progressCountLaysNothingOut_data();
    void progressCountLaysNothingOut();

private:
    // The window stays with the fixture, and cleanup() deletes it; callers must not.
    QWidget *open(const QString &which);
    // A failed check here returns from this helper, not from the test that called it, so callers
    // make it their last step.
    void checkWindow(QWidget &window);

    // Taken before any row changes the application font; the larger fonts are copies of it with
    // another point size.
    QFont m_defaultFont;
    QTemporaryDir m_loginFolder;
    // Becomes null by itself if the window is deleted elsewhere, for instance on close, so
    // cleanup() cannot delete it twice.
    QPointer<QWidget> m_window;
};

void tst_layout::initTestCase()
{
    m_defaultFont = QApplication::font();
    QVERIFY(m_loginFolder.isValid());
    // Done once, before the first window of the run is made, and the folder lives as long as the
    // test object.
    setRememberedLoginFolderForTests(m_loginFolder.path()); // no remembered sign-in to fill
}

// Runs after every row, also after a failed one. The slot is null when the test opened nothing
// through open().
void tst_layout::cleanup()
{
    if (m_window) {
        m_window->close();
        // Closing may already have deleted the window; data() is then null and the delete does
        // nothing.
        delete m_window.data();
    }
    // Reset after the window is gone, so that it does not have to lay itself out for the font once
    // more.
    QApplication::setFont(m_defaultFont);
}

// The screen must be the one CTest set up, or every other check here proves nothing.
void tst_layout::screenIsTheOneAsked()
{
    const QByteArray asked = qgetenv("ZELVAR_TEST_SCREEN"); // "1366x738"
    if (asked.isEmpty())
        QSKIP("run by CTest with a screen setting");
    // The size check also guards the two index accesses below.
    const QList<QByteArray> parts = asked.split('x');
    QCOMPARE(parts.size(), 2);
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Qt reports the geometry in logical pixels, so it is scaled back before comparing. At a scale
    // of 1.5, a width of 1366 becomes 911 logical pixels and 1366.5 again here; the tolerance of 2
    // absorbs such rounding.
    const QSizeF physical = QSizeF(screen->availableGeometry().size()) * screen->devicePixelRatio();
    QVERIFY2(qAbs(physical.width() - parts[0].toInt()) <= 2 &&
                 qAbs(physical.height() - parts[1].toInt()) <= 2,
             qPrintable(QStringLiteral("%1 x %2").arg(physical.width()).arg(physical.height())));
    // QCOMPARE compares doubles with a small tolerance, so a factor such as 1.25 need not match to
    // the last bit.
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    if (!scale.isEmpty())
        QCOMPARE(screen->devicePixelRatio(), scale.toDouble());
}

// Opens a window and returns it once its size has settled. Any name but frmLogin gives frmquery.
// Call it once per row: a second call would overwrite the slot, and cleanup() would no longer
// reach the first window.
QWidget *tst_layout::open(const QString &which)
{
    if (which == QLatin1String("frmLogin"))
        m_window = new frmLogin;
    else
        m_window = new frmquery;
    m_window->show();
    // A timeout only warns here; the size checks still run and decide the result.
    if (!QTest::qWaitForWindowExposed(m_window))
        qWarning("window not exposed");
    settle();
    return m_window;
}

void tst_layout::windowsFitAndNothingIsSquashed_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("pointSize"); // 0: the platform's own font
    for (const char *window : {"frmLogin", "frmquery"}) {
        for (int points : {0, 12, 16}) {
            const QByteArray tag =
                QByteArray(window) + ' ' + (points ? QByteArray::number(points) + " pt" : "default font");
            QTest::newRow(tag.constData()) << QString::fromLatin1(window) << points;
        }
    }
}

void tst_layout::windowsFitAndNothingIsSquashed()
{
    QFETCH(QString, window);
    QFETCH(int, pointSize);
    // The font is set before the window exists, so this covers the first layout. A change while
    // the window is open is tested in followsAFontChangeWhileOpen.
    if (pointSize) {
        QFont font = m_defaultFont;
        font.setPointSize(pointSize);
        QApplication::setFont(font);
    }
    QWidget *w = open(window);
    QVERIFY(w);
    checkWindow(*w);
}

void tst_layout::checkWindow(QWidget &window)
{
    const QRect available = window.screen()->availableGeometry();
    QVERIFY2(available.contains(window.frameGeometry()),
             qPrintable(QStringLiteral("window %1,%2 %3x%4 on %5x%6")
                            .arg(window.frameGeometry().x())
                            .arg(window.frameGeometry().y())
                            .arg(window.frameGeometry().width())
                            .arg(window.frameGeometry().height())
                            .arg(available.width())
                            .arg(available.height())));

    auto *area = window.findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    QVERIFY(area);
    QWidget *content = area->widget();
    QVERIFY(content);
    QVERIFY(window.rect().contains(rectIn(area, &window)));
    // The content is never smaller than its layout needs: the area scrolls instead.
    QVERIFY(content->width() >= content->minimumSizeHint().width());
    QVERIFY(content->height() >= content->minimumSizeHint().height());

    const bool scrolls =
        content->width() > area->viewport()->width() || content->height() > area->viewport()->height();
    if (!scrolls) {
        // It fits: a fixed window, as large as its content.
        QCOMPARE(window.minimumSize(), window.maximumSize());
    } else {
        // It does not: the user may resize it, and the bars let every part be reached.
        QVERIFY(window.minimumSize() != window.maximumSize());
        QVERIFY(area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff);
        QVERIFY(area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff);
    }

    for (QWidget *control : namedControls(window)) {
        if (control == area || control == content || !content->isAncestorOf(control))
            continue;
        const QByteArray name = control->objectName().toLatin1();
        QVERIFY2(content->rect().contains(rectIn(control, content)), name.constData());

        const QFontMetrics metrics = control->fontMetrics();
        if (auto *label = qobject_cast<QLabel *>(control)) {
            const QSize need = label->minimumSizeHint();
            QVERIFY2(label->width() >= need.width(), name.constData());
            const int needHeight = label->wordWrap() ? label->heightForWidth(label->width()) : need.height();
            QVERIFY2(label->height() >= needHeight, name.constData());
        } else if (auto *button = qobject_cast<QPushButton *>(control)) {
            QVERIFY2(button->width() >= metrics.horizontalAdvance(button->text()), name.constData());
            QVERIFY2(button->height() >= metrics.height(), name.constData());
        } else if (qobject_cast<QRadioButton *>(control) || qobject_cast<QCheckBox *>(control)) {
            const QSize need = control->minimumSizeHint();
            QVERIFY2(control->width() >= need.width() && control->height() >= need.height(),
                     name.constData());
        } else if (auto *box = qobject_cast<QGroupBox *>(control)) {
            QVERIFY2(box->width() >= metrics.horizontalAdvance(box->title()), name.constData());
            QVERIFY2(box->width() >= box->minimumSizeHint().width(), name.constData());
        }

        // Reachable: the scroll range suffices to bring every control wholly into view.
        {
            const QRect inContent = rectIn(control, content);
            area->ensureVisible(inContent.center().x(), inContent.center().y(), inContent.width() / 2 + 1,
                                inContent.height() / 2 + 1);
            const QRect inView = rectIn(control, area->viewport());
            const QString where = QStringLiteral("%1: %2,%3 %4x%5 in %6x%7, bars %8/%9 %10/%11")
                                      .arg(QString::fromLatin1(name))
                                      .arg(inView.x())
                                      .arg(inView.y())
                                      .arg(inView.width())
                                      .arg(inView.height())
                                      .arg(area->viewport()->width())
                                      .arg(area->viewport()->height())
                                      .arg(area->horizontalScrollBar()->value())
                                      .arg(area->horizontalScrollBar()->maximum())
                                      .arg(area->verticalScrollBar()->value())
                                      .arg(area->verticalScrollBar()->maximum());
            if (control->width() <= area->viewport()->width() &&
                control->height() <= area->viewport()->height())
                QVERIFY2(area->viewport()->rect().contains(inView), qPrintable(where));
            else
                QVERIFY2(area->viewport()->rect().intersects(inView), name.constData());
        }
    }
}

void tst_layout::longNameIsElidedAndWidensNothing()
{
    // A window with a short name gives the sizes to compare with. It is made outside open(), so
    // the test deletes it itself, before the second window appears.
    auto *plain = new frmquery;
    plain->setAccount(QStringLiteral("演示用户"), QStringLiteral("1000"));
    plain->show();
    QVERIFY(QTest::qWaitForWindowExposed(plain));
    settle();
    const QSize plainSize = plain->size();
    const int plainFrame = plain->findChild<QWidget *>(QStringLiteral("Frame3"))->width();
    delete plain;

    auto *w = static_cast<frmquery *>(open(QStringLiteral("frmquery")));
    // The name is set after the window has been shown and fitted, so a label that asked for more
    // room would now widen the window.
    w->setAccount(kHugeName, kHugeName);
    settle();
    QCOMPARE(w->size(), plainSize);
    QCOMPARE(w->findChild<QWidget *>(QStringLiteral("Frame3"))->width(), plainFrame);
    for (const char *name : {"Label9", "Label10"}) {
        auto *label = test::control<ElidedLabel>(*w, name);
        QVERIFY(label->text().startsWith(kHugeName.left(100))); // the text itself is kept
        const QString shown = label->shownText();
        // U+2026 is the ellipsis, which must be the last character shown; the next check makes
        // sure that it fits within the label too.
        QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown.right(5)));
        QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
    }
    checkWindow(*w);
}

void tst_layout::followsAFontChangeWhileOpen_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("frmLogin") << QStringLiteral("frmLogin");
    QTest::newRow("frmquery") << QStringLiteral("frmquery");
}

void tst_layout::followsAFontChangeWhileOpen()
{
    QFETCH(QString, window);
    QWidget *w = open(window);
    QWidget *content = w->findChild<QScrollArea *>(QStringLiteral("scrollArea"))->widget();
    // Taken at the default font, which must come out smaller than the 16 points set below, or the
    // growth check fails.
    const QSize before = content->size();
    QFont font = m_defaultFont;
    font.setPointSize(16);
    // Qt passes the new font on to windows that are already open; settle() then gives them time to
    // fit themselves again.
    QApplication::setFont(font);
    settle();
    QVERIFY(content->width() > before.width() && content->height() > before.height());
    checkWindow(*w);
}

namespace {

// Counts the layout requests a widget receives.
class LayoutRequests : public QObject {
public:
    // The widget does not own the filter. Counting starts here, so whatever was laid out before is
    // not included.
    explicit LayoutRequests(QWidget &widget) { widget.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++count;
        // Returning false passes the event on, so the widget is laid out just as it would be
        // without the counter.
        return false;
    }
};

} // namespace

void tst_layout::progressCountLaysNothingOut_data()
{
    QTest::addColumn<int>("pointSize"); // 0: the platform's own font
    QTest::newRow("default font") << 0;
    QTest::newRow("12 pt") << 12;
    QTest::newRow("16 pt") << 16;
}

void tst_layout::progressCountLaysNothingOut()
{
    // A batch sets Label2 after every item: its size stays, so the window is not laid out
    // again, and the largest count is shown whole.
    QFETCH(int, pointSize);
    if (pointSize) {
        QFont font = m_defaultFont;
        font.setPointSize(pointSize);
        QApplication::setFont(font);
    }
    QWidget *w = open(QStringLiteral("frmquery"));
    QVERIFY(w);
    auto *label = test::control<QLabel>(*w, "Label2");
    QWidget *content = w->findChild<QScrollArea *>(QStringLiteral("scrollArea"))->widget();
    const QSize labelSize = label->size();
    const QSize contentSize = content->size();
    LayoutRequests requests(*content);

    for (int done : {1, 10, 999, 32767}) {
        const QString text = progressText(done);
        label->setText(text);
        QCoreApplication::processEvents();
        QCOMPARE(label->size(), labelSize);
        const QSize need = label->sizeHint();
        QVERIFY2(label->width() >= need.width() && label->height() >= need.height(),
                 qPrintable(QStringLiteral("%1: %2x%3 for %4x%5")
                                .arg(text)
                                .arg(label->width())
                                .arg(label->height())
                                .arg(need.width())
                                .arg(need.height())));
        QVERIFY(label->contentsRect().width() >= label->fontMetrics().horizontalAdvance(text));
    }
    QCOMPARE(requests.count, 0);
    QCOMPARE(content->size(), contentSize);
    checkWindow(*w);
}

// Creates the QApplication that widgets need. The moc output is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_layout)
#include "tst_layout.moc"
