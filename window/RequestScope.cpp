// The busy cursor, the kept window and the close that waits for the answer of a request.
#include "window/RequestScope.h"

#include "service/Exchange.h"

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
    delete m_notice.data();
    if (!m_window)
        return;
    m_window->removeEventFilter(this);
    if (m_closeWhenDone) {
        // The close that waited for the answer; it deletes the window if it is one that does.
        m_window->setAttribute(Qt::WA_DeleteOnClose, m_deletesOnClose);
        m_window->close();
        return;
    }
    if (!m_deletesOnClose)
        return;
    if (m_closed)
        m_window->deleteLater(); // what the close would have done
    else
        m_window->setAttribute(Qt::WA_DeleteOnClose, true);
}

bool RequestScope::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Close || watched != m_window)
        return false;
    m_closed = true;
    if (m_closeWhenDone)
        return true; // asked again meanwhile: it still waits
    if (!awaitedExchangeTimeLeft())
        return false; // nothing sent yet: the close goes through, and the wait ends
    event->ignore();
    m_closeWhenDone = true;
    m_notice = ClosingNotice::showOver(*m_window);
    return true;
}

} // namespace zelvar
