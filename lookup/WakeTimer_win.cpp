// The wake-up on Windows: a waitable timer (high resolution where the system has it) armed for
// the time left, watched by the event loop through a QWinEventNotifier.
#include "lookup/WakeTimer.h"

#include <QWinEventNotifier>
#include <algorithm>
#include <windows.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace zelvar {

struct WakeTimer::Platform {
    HANDLE timer = nullptr;
    std::unique_ptr<QWinEventNotifier> notifier;
    std::function<void()> onFired;

    ~Platform()
    {
        notifier.reset(); // before the handle it watches is gone
        if (timer)
            ::CloseHandle(timer);
    }
};

namespace {

bool arm(HANDLE timer, std::chrono::steady_clock::time_point at)
{
    // A relative due time in units of 100 ns, negative; at least one unit.
    const auto left =
        std::chrono::duration_cast<std::chrono::nanoseconds>(at - std::chrono::steady_clock::now()).count();
    LARGE_INTEGER due;
    due.QuadPart = -std::max<long long>(left / 100, 1);
    return ::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
}

} // namespace

WakeTimer::WakeTimer() = default;

WakeTimer::~WakeTimer() = default;

bool WakeTimer::start(std::chrono::steady_clock::time_point at, std::function<void()> onFired)
{
    if (m_platform) { // armed again: one timer and one notifier for as long as this object lives
        m_platform->onFired = std::move(onFired);
        return rearm(at);
    }
    auto platform = std::make_unique<Platform>();
    // High resolution since Windows 10 1803; older systems refuse the flag.
    platform->timer = ::CreateWaitableTimerExW(
        nullptr, nullptr, CREATE_WAITABLE_TIMER_MANUAL_RESET | CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
        TIMER_ALL_ACCESS);
    if (!platform->timer)
        platform->timer =
            ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_MANUAL_RESET, TIMER_ALL_ACCESS);
    if (!platform->timer)
        return false;
    platform->onFired = std::move(onFired);

    if (!arm(platform->timer, at))
        return false;

    Platform *raw = platform.get();
    raw->notifier = std::make_unique<QWinEventNotifier>(raw->timer);
    QObject::connect(raw->notifier.get(), &QWinEventNotifier::activated, [raw] {
        raw->notifier->setEnabled(false); // one shot: the timer stays signalled
        // Set again since the signal was seen (the timer serves one pause after another): the
        // time it fired for is no longer the one asked for.
        if (::WaitForSingleObject(raw->timer, 0) != WAIT_OBJECT_0) {
            raw->notifier->setEnabled(true);
            return;
        }
        if (raw->onFired)
            raw->onFired();
    });
    m_platform = std::move(platform);
    return true;
}

bool WakeTimer::rearm(std::chrono::steady_clock::time_point at)
{
    // Setting the timer makes it unsignalled until its new time.
    if (!m_platform || !arm(m_platform->timer, at))
        return false;
    m_platform->notifier->setEnabled(true);
    return true;
}

void WakeTimer::forget()
{
    if (m_platform)
        m_platform->onFired = nullptr;
}

} // namespace zelvar
