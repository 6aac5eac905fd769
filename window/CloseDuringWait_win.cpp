// A hook on the GUI thread's message queue sees WM_CLOSE and Alt+F4 as they are taken from the
// queue, before Qt's event loop holds them back as input: while a request is awaited they become
// a close of the window, posted as a Qt event, which the waiting loop delivers.
#include "window/CloseDuringWait.h"

#include "service/Exchange.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <windows.h>

namespace zelvar {
namespace {

HHOOK s_hook = nullptr;

bool isCloseRequest(const MSG &message)
{
    return message.message == WM_CLOSE ||
           (message.message == WM_SYSKEYDOWN && message.wParam == VK_F4 && (message.lParam & (1 << 29)));
}

LRESULT CALLBACK watchQueue(int code, WPARAM removal, LPARAM data)
{
    auto *message = reinterpret_cast<MSG *>(data);
    if (code == HC_ACTION && removal == PM_REMOVE && isCloseRequest(*message) && awaitedExchangeTimeLeft()) {
        QWidget *window = QWidget::find(WId(message->hwnd));
        if (window && window->isWindow()) {
            message->message = WM_NULL; // taken care of here
            QMetaObject::invokeMethod(
                window,
                [target = QPointer<QWidget>(window)] {
                    if (target)
                        target->close();
                },
                Qt::QueuedConnection);
        }
    }
    return CallNextHookEx(s_hook, code, removal, data);
}

} // namespace

void letClosesThroughWaits()
{
    if (!s_hook)
        s_hook = SetWindowsHookExW(WH_GETMESSAGE, watchQueue, nullptr, GetCurrentThreadId());
}

} // namespace zelvar
