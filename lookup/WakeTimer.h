// The pause's wake-up: a one-shot system timer watched by the event loop, armed for a point of
// the steady clock, so that a pause ends as close to its end as a plain sleep of the system would.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace zelvar {

class WakeTimer {
public:
    WakeTimer();
    ~WakeTimer(); // releases the system timer
    WakeTimer(const WakeTimer &) = delete;
    WakeTimer &operator=(const WakeTimer &) = delete;

    // Calls onFired from the event loop once `at` has passed (at once when it has already).
    // False, with nothing armed, when the system gives no timer. Called again, it arms the same
    // system timer for the new time and callback, as rearm does; a time set before is dropped.
    bool start(std::chrono::steady_clock::time_point at, std::function<void()> onFired);
    // After it fired: the same system timer, armed again for `at`, calls onFired once more.
    // False when it could not be armed.
    bool rearm(std::chrono::steady_clock::time_point at);
    // Drops onFired: a timer that fires after its wait ended for another reason calls nothing.
    void forget();

private:
    struct Platform;
    std::unique_ptr<Platform> m_platform;
};

} // namespace zelvar
