// The pause between batch requests (WaitMs, clswaitabletimer) and the check of the delay box.
#pragma once

#include <QLocale>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class QEventLoop;

namespace zelvar {

class WakeTimer;

// One pause. Sleeps in a local event loop until its own system timer, armed for the pause's end,
// fires; window events go on being dispatched meanwhile, so other handlers can run nested
// inside the pause.
class clswaitabletimer {
public:
    clswaitabletimer();
    ~clswaitabletimer(); // releases the timer if a wait left one behind
    clswaitabletimer(const clswaitabletimer &) = delete;
    clswaitabletimer &operator=(const clswaitabletimer &) = delete;

    void Wait(int ms);
    // Ends ms after `since` rather than after now; at once (events dispatched) when that is past.
    void Wait(int ms, std::chrono::steady_clock::time_point since);

    // Ends the wait under way now, as a quitting application does; callers check why.
    void Cancel();

    bool holdsTimer() const { return m_timer != nullptr; }
    int serial() const { return m_serial; } // distinct for every object made in this run

private:
    std::unique_ptr<WakeTimer> m_timer;
    QEventLoop *m_loop = nullptr; // the loop of the wait under way
    int m_serial;
};

// Pauses for ms milliseconds with a new clswaitabletimer of its own.
void WaitMs(int ms);
// The same pause, timed from `since`: what was done since then counts as part of it.
void WaitMs(int ms, std::chrono::steady_clock::time_point since);
// The object of the pause under way; nullptr outside a pause.
clswaitabletimer *currentWaitableTimer();

inline constexpr int kMinDelayMs = 10;
inline constexpr int kMaxDelayMs = 32767;
inline constexpr int kFallbackDelayMs = 100;

// The verdict on a text of the delay box: accepted, or the message to show and the text the
// box is then set to.
struct DelayCheck {
    QString message;
    QString replacement;
    bool accepted() const { return message.isEmpty(); }
};

// Read as the shared numeric test reads numbers, rounded half to even. An empty box is
// accepted so the user can retype; non-numbers count as too small.
DelayCheck checkDelayText(const QString &text, const QLocale &locale = QLocale());

// The delay in whole milliseconds when the text holds a number, rounded half to even, from
// 10 to 32767; no value otherwise.
std::optional<int> delayValue(const QString &text, const QLocale &locale = QLocale());

// What a batch pauses for: the delay box's value, or 100 ms when it holds none in range.
int batchPauseMs(const QString &text, const QLocale &locale = QLocale());

} // namespace zelvar
