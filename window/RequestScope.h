// A window's own request under way: the busy cursor, and the window kept until the reply is in.
#pragma once

#include "window/ClosingNotice.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace zelvar {

// Lives for one request of a window's handler. The busy cursor is restored however the handler
// leaves. A close while the request is out waits for its answer: the window says so at once
// (ClosingNotice) and closes when the scope ends. A close while nothing is sent yet (a wait for
// the keyring) goes through at once. A window that deletes itself when closed is kept while the
// scope lasts, so a close cannot delete it under the handler that waits; it is deleted once the
// scope ends.
class RequestScope : public QObject {
public:
    enum class Cursor { Unchanged, Busy };

    explicit RequestScope(QWidget &window, Cursor cursor = Cursor::Busy);
    ~RequestScope() override;
    RequestScope(const RequestScope &) = delete;
    RequestScope &operator=(const RequestScope &) = delete;

    // The window was closed while the scope lasted: the handler ends without another word.
    bool windowClosed() const { return m_closed; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
    QPointer<ClosingNotice> m_notice;
    bool m_busy = false;
    bool m_deletesOnClose = false;
    bool m_closed = false;
    bool m_closeWhenDone = false; // the close waits for the answer
};

} // namespace zelvar
