// The wake-up on Linux: a timerfd on CLOCK_MONOTONIC (the steady clock's own) armed for an
// absolute time, read by a socket notifier. The kernel fires it without the timer slack that
// a poll time-out or a plain sleep gets, and the event loop's poll wakes on it at once.
#include "lookup/WakeTimer.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace zelvar {

struct WakeTimer::Platform {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void()> onFired;

    ~Platform()
    {
        notifier.reset(); // before the descriptor it watches is gone
        if (fd >= 0)
            ::close(fd);
    }
};

namespace {

bool arm(int fd, std::chrono::steady_clock::time_point at)
{
    // steady_clock is CLOCK_MONOTONIC here; a time of 0 would disarm the timer instead.
    const auto sinceBoot =
        std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(sinceBoot / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(sinceBoot % 1000000000);
    if (when.it_value.tv_sec <= 0 && when.it_value.tv_nsec <= 0)
        when.it_value.tv_nsec = 1;
    return ::timerfd_settime(fd, TFD_TIMER_ABSTIME, &when, nullptr) == 0;
}

} // namespace

WakeTimer::WakeTimer() = default;

WakeTimer::~WakeTimer() = default;

bool WakeTimer::start(std::chrono::steady_clock::time_point at, std::function<void()> onFired)
{
    if (m_platform) { // armed again: creating and closing a timer for every pause costs calls
        m_platform->onFired = std::move(onFired);
        return arm(m_platform->fd, at);
    }
    auto platform = std::make_unique<Platform>();
    platform->fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (platform->fd < 0)
        return false;
    platform->onFired = std::move(onFired);

    if (!arm(platform->fd, at))
        return false;

    Platform *raw = platform.get();
    raw->notifier = std::make_unique<QSocketNotifier>(raw->fd, QSocketNotifier::Read);
    QObject::connect(raw->notifier.get(), &QSocketNotifier::activated, [raw] {
        // Reading the count leaves the descriptor unreadable again: the timer has no period, so
        // the notifier stays quiet without being switched off (which costs some 10 µs here).
        // Arming it again drops a count not read yet, so a time set before never fires for the
        // new one.
        std::uint64_t expirations = 0;
        if (::read(raw->fd, &expirations, sizeof expirations) < 0 && errno == EAGAIN)
            return; // woken for nothing
        if (raw->onFired)
            raw->onFired();
    });
    m_platform = std::move(platform);
    return true;
}

bool WakeTimer::rearm(std::chrono::steady_clock::time_point at)
{
    return m_platform && arm(m_platform->fd, at);
}

void WakeTimer::forget()
{
    if (m_platform)
        m_platform->onFired = nullptr;
}

} // namespace zelvar
