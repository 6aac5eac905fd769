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
#include <algorithm>
#include <cmath>
#include <optional>

namespace zelvar {
namespace {

// A window made smaller by the user keeps at least this much, so it stays a window.
constexpr QSize kSmallestWindow(240, 160);

QMargins estimatedFrame(const QWidget &window)
{
    // Before the window manager has framed the window: a title bar and thin borders.
    const int title = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    const int border = 4;
    return {border, title + border * 2, border, border};
}

// On X11 a window has no frame until the window manager has put one round it, which it does
// after the window is shown; a window shown without a frame really has none.
bool hasRealFrame(const QWidget &window)
{
    const QWindow *handle = window.windowHandle();
    return handle && (handle->isExposed() || !handle->frameMargins().isNull());
}

QMargins frameOf(const QWidget &window)
{
    return hasRealFrame(window) ? window.windowHandle()->frameMargins() : estimatedFrame(window);
}

QRect availableArea(const QWidget &window)
{
    const QScreen *screen = window.screen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

qreal scaleOf(const QWidget &window)
{
    const QWindow *handle = window.windowHandle();
    return handle ? handle->devicePixelRatio() : window.devicePixelRatioF();
}

// One direction of the screen in the platform's own pixels. Qt's logical values are those
// pixels divided by the scale and rounded, so at a fractional scale the pixels behind a value
// may be a little more or fewer than value * scale: the frame is kept inside at the narrowest
// area and the widest frame that the logical values allow. At a whole scale this is the
// logical arithmetic itself.
class Axis {
public:
    // The area from `start` for `length`, both logical and from the screen's start; the frame's
    // margins before and after the window.
    Axis(int start, int length, int before, int after, qreal scale)
        : m_scale(scale), m_start(mostPixels(start)), m_end(leastPixels(start) + leastPixels(length)),
          m_frame(mostPixels(before) + mostPixels(after))
    {
    }

    // The longest window whose frame fits.
    int room() const { return std::max(0, lastWithin(m_end - pixels(firstCorner()) - m_frame)); }
    // The frame's corner for a window of that length: centred, or as near to `wanted` as keeps
    // it inside; where nothing does, at the start, so that the title bar stays on the screen.
    int centred(int length) const
    {
        const int free = m_end - m_start - framePixels(length);
        return keep(firstAtLeast(m_start + std::max(0, free / 2)), length);
    }
    int keep(int wanted, int length) const
    {
        const int first = firstCorner();
        const int last = lastWithin(m_end - framePixels(length));
        return std::max(first, std::min(wanted, last));
    }

private:
    int pixels(int logical) const { return qRound(logical * m_scale); }
    int mostPixels(int logical) const { return int(std::ceil((logical + 0.5) * m_scale)) - 1; }
    int leastPixels(int logical) const { return int(std::ceil((logical - 0.5) * m_scale)); }
    int framePixels(int length) const { return pixels(length) + m_frame; }
    int firstCorner() const { return firstAtLeast(m_start); }
    // The smallest logical value of at least that many pixels, and the largest of at most.
    int firstAtLeast(int target) const
    {
        int logical = int(std::floor(target / m_scale));
        while (pixels(logical) < target)
            ++logical;
        while (pixels(logical - 1) >= target)
            --logical;
        return logical;
    }
    int lastWithin(int target) const
    {
        int logical = int(std::floor(target / m_scale));
        while (pixels(logical) > target)
            --logical;
        while (pixels(logical + 1) <= target)
            ++logical;
        return logical;
    }

    qreal m_scale;
    int m_start; // pixels
    int m_end;
    int m_frame;
};

// Where a window's frame may go on its screen: both directions.
class Room {
public:
    Room(const QWidget &window, const QMargins &frame)
    {
        const QScreen *screen = window.screen();
        const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
        const QRect area = availableArea(window).translated(-origin);
        const qreal scale = scaleOf(window);
        m_origin = origin;
        m_x.emplace(area.x(), area.width(), frame.left(), frame.right(), scale);
        m_y.emplace(area.y(), area.height(), frame.top(), frame.bottom(), scale);
    }

    QSize size() const { return {m_x->room(), m_y->room()}; }
    QPoint centred(const QSize &window) const
    {
        return m_origin + QPoint(m_x->centred(window.width()), m_y->centred(window.height()));
    }
    QPoint kept(const QPoint &corner, const QSize &window) const
    {
        const QPoint wanted = corner - m_origin;
        return m_origin +
               QPoint(m_x->keep(wanted.x(), window.width()), m_y->keep(wanted.y(), window.height()));
    }

private:
    QPoint m_origin;
    std::optional<Axis> m_x;
    std::optional<Axis> m_y;
};

// Moves the frame's corner there. Before the window exists a move places the frame; once it
// exists its frame position does, whether or not Qt has heard of the frame yet.
void moveFrame(QWidget &window, const QPoint &corner)
{
    if (QWindow *handle = window.windowHandle())
        handle->setFramePosition(corner);
    else
        window.move(corner);
}

QPoint framePosition(const QWidget &window)
{
    const QWindow *handle = window.windowHandle();
    return handle ? handle->framePosition() : window.pos();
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

bool WindowFit::framed() const
{
    return hasRealFrame(m_window);
}

void WindowFit::fit()
{
    m_fitQueued = false;
    if (!m_area || !m_content)
        return;
    const QSize needed = neededSize();
    if (needed.isEmpty())
        return;
    const QMargins frame = frameMargins();
    const QSize room = Room(m_window, frame).size();
    // Nothing changed: a window the user resized stays as the user left it.
    if (needed == m_fittedNeed && room == m_fittedRoom && frame == m_fittedFrame) {
        if (!m_placed)
            keepOnScreen();
        return;
    }
    m_fittedNeed = needed;
    m_fittedRoom = room;
    m_fittedFrame = frame;

    const QSize least = leastSize();
    if (least.width() <= room.width() && least.height() <= room.height()) {
        // What the content would like, or less where the screen is smaller: its stretching
        // parts (the log) give up room, the rest keeps what its text needs.
        m_scrolls = false;
        m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_fittedSize = needed.boundedTo(room).expandedTo(least);
        m_window.setFixedSize(m_fittedSize);
    } else {
        m_scrolls = true;
        m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // A bar along one side takes room from the other.
        const int bar =
            m_window.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_area->verticalScrollBar());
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
        m_fittedSize = size;
        m_window.resize(size);
    }
    keepOnScreen();
}

void WindowFit::keepOnScreen()
{
    const Room room(m_window, frameMargins());
    // The size the window was given: a shown window hears of its new size only when the window
    // system has made it.
    const QSize size = m_fittedSize.isValid() ? m_fittedSize : m_window.size();
    if (!m_placed) {
        // Centred until the window is on the screen with its real frame; after that it stays
        // where the user puts it. On the screen means shown by the window manager: it may still
        // place a framed window by its own rules as it maps it.
        moveFrame(m_window, room.centred(size));
        const QWindow *handle = m_window.windowHandle();
        m_placed = handle && handle->isExposed() && framed();
        return;
    }
    // Pulled back only as far as needed to show the whole frame, the title bar first.
    const QPoint corner = framePosition(m_window);
    const QPoint kept = room.kept(corner, size);
    if (kept != corner)
        moveFrame(m_window, kept);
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

void WindowFit::watchWindow()
{
    QWindow *handle = m_window.windowHandle();
    if (m_watchesWindow || !handle)
        return;
    m_watchesWindow = true;
    // No event says that the frame came or changed; the window manager's framing exposes the
    // window, and a new frame moves or resizes it, which these do say.
    handle->installEventFilter(this);
    connect(handle, &QWindow::screenChanged, this, [this](QScreen *screen) {
        if (screen)
            connect(screen, &QScreen::availableGeometryChanged, this, &WindowFit::fitLater,
                    Qt::UniqueConnection);
        fitLater();
    });
    if (QScreen *screen = handle->screen())
        connect(screen, &QScreen::availableGeometryChanged, this, &WindowFit::fitLater, Qt::UniqueConnection);
}

bool WindowFit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_window) {
        switch (event->type()) {
        case QEvent::Show:
            watchWindow();
            fitLater();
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
    } else if (watched == m_window.windowHandle()) {
        switch (event->type()) {
        case QEvent::Expose:
        case QEvent::Move:
        case QEvent::Resize:
            // Most of these change nothing: the fit then costs a comparison.
            fitLater();
            break;
        default:
            break;
        }
    }
    return false;
}

void centreOnScreen(QWidget &window)
{
    moveFrame(window, Room(window, frameOf(window)).centred(window.size()));
}

} // namespace zelvar
