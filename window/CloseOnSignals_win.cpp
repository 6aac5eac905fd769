// Ctrl+C, Ctrl+Break and the console's close on Windows, where a console is attached: the
// handler runs on a thread of its own and hands the closing to the GUI thread. Log-off and
// shut-down reach a GUI program as window messages, which Qt turns into closes itself.
#include "window/CloseOnSignals.h"

#include <QApplication>
#include <QMetaObject>
#include <atomic>
#include <windows.h>

namespace zelvar {
namespace {

std::atomic<bool> g_signalled = false;
bool g_closing = false; // the GUI thread's own: the closes below come from a console event

BOOL WINAPI onConsoleEvent(DWORD)
{
    if (g_signalled.exchange(true))
        return FALSE; // asked twice: the system's own handler ends the program at once
    QMetaObject::invokeMethod(
        qApp,
        [] {
            g_closing = true;
            QApplication::closeAllWindows();
        },
        Qt::QueuedConnection);
    return TRUE;
}

} // namespace

void closeWindowsOnSignals()
{
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool closingOnSignal()
{
    return g_closing;
}

} // namespace zelvar
