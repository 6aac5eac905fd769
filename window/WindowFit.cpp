// The window's size from its content, bounded by the screen; scrolling where it must.
#include "window/WindowFit.h"

#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace zelvar {
namespace {

// A window made smaller by the user keeps at least this much, so it stays a window.
constexpr QSize kSmallestWindow(240, 160);
// After the first show the window manager may take a moment to put its frame round the window.
constexpr int kFrameSettleMs = 250;

QMargins estimatedFrame(const QWidget &window)
{
    // Before the window manager has framed the window: a title bar and thin borders.
    const int title = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    const int border = 4;
    return {border, title + border * 2, border, border};
}

QMargins frameOf(const QWidget &window)
{
    const QWindow *handle = window.windowHandle();
    if (window.isVisible() && handle)
        return handle->frameMargins();
    return estimatedFrame(window);
}

QRect availableArea(const QWidget &window)
{
    const QScreen *screen = window.screen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

// The top-left corner for a frame of that size: centred, and never above or left of the area.
QPoint centredCorner(const QRect &area, const QSize &frame)
{
    const int x = area.left() + std::max(0, (area.width() - frame.width()) / 2);
    const int y = area.top() + std::max(0, (area.height() - frame.height()) / 2);
    return {x, y};
}

} // namespace

WindowFit::WindowFit(QWidget &window, QScrollArea &area)
    : QObject(&window), m_window(window), m_area(&area), m_content(area.widget())
{
    // Tab goes through the controls, never to the area itself; it scrolls to the one focused.
    area.setFocusPolicy(Qt::NoFocus);
    m_window.installEventFilter(this);
    if (m_content)
        m_content->installEventFilter(this);
    fit();
}

QSize WindowFit::neededSize() const
{
    if (!m_content)
        return {};
    if (QLayout *layout = m_content->layout())
        layout->activate();
    return m_content->sizeHint().expandedTo(m_content->minimumSizeHint());
}

QSize WindowFit::leastSize() const
{
    return m_content ? m_content->minimumSizeHint() : QSize();
}

QMargins WindowFit::frameMargins() const
{
    return frameOf(m_window);
}

void WindowFit::fit()
{
    m_fitQueued = false;
    if (!m_area || !m_content)
        return;
    const QSize needed = neededSize();
    if (needed.isEmpty())
        return;
    const QRect area = availableArea(m_window);
    const QSize room = area.size().shrunkBy(frameMargins());
    // Nothing changed: a window the user resized stays as the user left it.
    if (needed == m_fittedNeed && room == m_fittedRoom) {
        if (!m_placed)
            keepOnScreen();
        return;
    }
    m_fittedNeed = needed;
    m_fittedRoom = room;

    const QSize least = leastSize();
    if (least.width() <= room.width() && least.height() <= room.height()) {
        // What the content would like, or less where the screen is smaller: its stretching
        // parts (the log) give up room, the rest keeps what its text needs.
        m_scrolls = false;
        m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_window.setFixedSize(needed.boundedTo(room).expandedTo(least));
    } else {
        m_scrolls = true;
        m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // A bar along one side takes room from the other.
        const int bar = m_window.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                      m_area->verticalScrollBar());
        QSize size = needed;
        const bool tooTall = needed.height() > room.height();
        const bool tooWide = needed.width() + (tooTall ? bar : 0) > room.width();
        if (tooTall)
            size.rwidth() += bar;
        if (tooWide)
            size.rheight() += bar;
        size = size.boundedTo(room);
        m_window.setMinimumSize(kSmallestWindow.boundedTo(size));
        m_window.setMaximumSize(needed + QSize(bar, bar));
        m_window.resize(size);
    }
    keepOnScreen();
}

void WindowFit::keepOnScreen()
{
    const QRect area = availableArea(m_window);
    const QSize frame = m_window.size().grownBy(frameMargins());
    if (!m_placed) {
        // Centred until the window is on the screen with its real frame; after that it stays
        // where the user puts it.
        m_window.move(centredCorner(area, frame));
        m_placed = m_window.isVisible();
        return;
    }
    // Pulled back only as far as needed to show the whole frame, the title bar first.
    QPoint corner = m_window.pos();
    corner.setX(std::min(corner.x(), area.right() + 1 - frame.width()));
    corner.setY(std::min(corner.y(), area.bottom() + 1 - frame.height()));
    corner.setX(std::max(corner.x(), area.left()));
    corner.setY(std::max(corner.y(), area.top()));
    if (corner != m_window.pos())
        m_window.move(corner);
}

void WindowFit::fitLater()
{
    if (m_fitQueued)
        return;
    m_fitQueued = true;
    QTimer::singleShot(0, this, [this] {
        if (m_fitQueued)
            fit();
    });
}

bool WindowFit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_window) {
        switch (event->type()) {
        case QEvent::Show:
            if (!m_watchesScreen && m_window.windowHandle()) {
                m_watchesScreen = true;
                connect(m_window.windowHandle(), &QWindow::screenChanged, this,
                        [this](QScreen *screen) {
                            if (screen)
                                connect(screen, &QScreen::availableGeometryChanged, this,
                                        &WindowFit::fitLater, Qt::UniqueConnection);
                            fitLater();
                        });
                if (QScreen *screen = m_window.windowHandle()->screen())
                    connect(screen, &QScreen::availableGeometryChanged, this,
                            &WindowFit::fitLater, Qt::UniqueConnection);
            }
            // The frame is known only once the window manager has put it round the window.
            fitLater();
            QTimer::singleShot(kFrameSettleMs, this, &WindowFit::fitLater);
            break;
        case QEvent::FontChange:
        case QEvent::ApplicationFontChange:
        case QEvent::StyleChange:
            fitLater();
            break;
        default:
            break;
        }
    } else if (watched == m_content && event->type() == QEvent::LayoutRequest) {
        fitLater();
    }
    return false;
}

void centreOnScreen(QWidget &window)
{
    const QSize frame = window.size().grownBy(frameOf(window));
    window.move(centredCorner(availableArea(window), frame));
}

} // namespace zelvar
