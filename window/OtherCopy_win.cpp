// The copies meet by a message-only window named after the key: the later start finds it, lets
// the running copy take the foreground (Windows lets only the process the user just started
// bring a window forward) and sends it a message with a time-out, so a copy that hangs is not
// waited for. A named mutex keeps two starts at the same moment from both becoming the first.
#include "window/OtherCopy.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <string>
#include <windows.h>

namespace zelvar {
namespace {

constexpr UINT kRaiseMessage = WM_APP + 0x2a;
constexpr LRESULT kShown = 0x5a454c; // what only our own window answers
constexpr UINT kAnswerMs = 3000;
constexpr wchar_t kClassName[] = L"ZelvarRunningCopy";

LRESULT CALLBACK answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != kRaiseMessage)
        return DefWindowProcW(window, message, wParam, lParam);
    // Raised from the event loop, after this message is answered.
    QMetaObject::invokeMethod(
        qApp, [] { raiseForOtherStart(); }, Qt::QueuedConnection);
    return kShown;
}

} // namespace

bool handOverToRunningCopy()
{
    const std::wstring name = L"zelvar-" + QString::fromLatin1(runningCopyKey()).toStdWString();
    HANDLE starting = CreateMutexW(nullptr, FALSE, (L"Local\\" + name + L"-start").c_str());
    if (starting)
        WaitForSingleObject(starting, kAnswerMs);
    struct Release {
        HANDLE mutex;
        ~Release()
        {
            if (mutex) {
                ReleaseMutex(mutex);
                CloseHandle(mutex);
            }
        }
    } release{starting};

    if (HWND running = FindWindowExW(HWND_MESSAGE, nullptr, kClassName, name.c_str())) {
        DWORD process = 0;
        GetWindowThreadProcessId(running, &process);
        AllowSetForegroundWindow(process);
        DWORD_PTR result = 0;
        const bool answered = SendMessageTimeoutW(running, kRaiseMessage, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                                                  kAnswerMs, &result) != 0;
        return answered && LRESULT(result) == kShown; // one that hangs keeps its window
    }
    WNDCLASSW type{};
    type.lpfnWndProc = answer;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = kClassName;
    RegisterClassW(&type);
    // Kept for the program's life on this, the GUI thread, whose event loop serves its messages.
    CreateWindowExW(0, kClassName, name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance,
                    nullptr);
    return false;
}

} // namespace zelvar
