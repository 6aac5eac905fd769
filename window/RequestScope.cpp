// The busy cursor and the kept window of a request under way.
#include "window/RequestScope.h"

#include <QApplication>
#include <QEvent>

namespace zelvar {

RequestScope::RequestScope(QWidget &window, Cursor cursor)
    : m_window(&window), m_busy(cursor == Cursor::Busy),
      m_deletesOnClose(window.testAttribute(Qt::WA_DeleteOnClose))
{
    if (m_busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.installEventFilter(this);
}

RequestScope::~RequestScope()
{
    if (m_busy)
        QApplication::restoreOverrideCursor();
    if (!m_window)
        return;
    m_window->removeEventFilter(this);
    if (!m_deletesOnClose)
        return;
    if (m_closed)
        m_window->deleteLater(); // what the close would have done
    else
        m_window->setAttribute(Qt::WA_DeleteOnClose, true);
}

bool RequestScope::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close && watched == m_window)
        m_closed = true;
    return false;
}

} // namespace zelvar
