// Sizing a top-level window to what its content needs, within its screen's available area.
#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QSize>

class QWidget;

namespace zelvar {

// The window's whole content sits in one scroll area. Where the content fits on the screen,
// the window is exactly as large as it needs (or, on a smaller screen, as its stretching parts
// allow) and cannot be resized; where it does not, the window takes what the screen has, the
// content scrolls, and the user may resize it. Fitted
// again when the font, the style, the screen or the content's needs change.
//
// The frame counts: the window and the frame the window manager puts round it, title bar
// included, lie inside the screen's available area. Until the window manager has framed the
// window (on X11 that is after it is shown, and as late as the window manager likes) the frame
// is a guess; the window is fitted and centred again with the real one once it is there, and
// again whenever the frame changes (a window manager may frame a window that can be resized
// differently from a fixed one).
class WindowFit : public QObject {
    Q_OBJECT
public:
    // Fits at once; lives as a child of the window.
    WindowFit(QWidget &window, QScrollArea &area);

    void fit();
    // The content's own size, without scroll bars or window frame, and the least it can do with.
    QSize neededSize() const;
    QSize leastSize() const;
    // Whether the content had to scroll at the last fit.
    bool scrolls() const { return m_scrolls; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitLater();
    void watchWindow();
    QMargins frameMargins() const;
    bool framed() const; // the frame is the window manager's own, not a guess
    void keepOnScreen();

    QWidget &m_window;
    // Guarded: the window's other children go before this one when the window is destroyed.
    QPointer<QScrollArea> m_area;
    QPointer<QWidget> m_content;
    bool m_scrolls = false;
    bool m_fitQueued = false;
    bool m_placed = false; // centred with its real frame; later fits only keep it on the screen
    bool m_watchesWindow = false;
    QSize m_fittedNeed; // what the last fit was made for
    QSize m_fittedRoom;
    QMargins m_fittedFrame;
    QSize m_fittedSize; // what it gave the window
};

// Moves a window so that its frame is centred on its screen's available area, its title bar
// on the screen however large the window is.
void centreOnScreen(QWidget &window);

} // namespace zelvar
