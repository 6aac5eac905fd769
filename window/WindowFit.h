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
    QMargins frameMargins() const;
    void keepOnScreen();

    QWidget &m_window;
    // Guarded: the window's other children go before this one when the window is destroyed.
    QPointer<QScrollArea> m_area;
    QPointer<QWidget> m_content;
    bool m_scrolls = false;
    bool m_fitQueued = false;
    bool m_placed = false; // centred once shown; later fits only keep it on the screen
    bool m_watchesScreen = false;
    QSize m_fittedNeed; // what the last fit was made for
    QSize m_fittedRoom;
};

// Moves a window so that its frame is centred on its screen's available area, its title bar
// on the screen however large the window is.
void centreOnScreen(QWidget &window);

} // namespace zelvar
