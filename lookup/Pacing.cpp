// WaitMs and clswaitabletimer on a precise QTimer and a local QEventLoop; the delay box check.
#include "lookup/Pacing.h"

#include "lookup/WakeTimer.h"
#include "service/NumericText.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace zelvar {
namespace {

clswaitabletimer *g_current = nullptr; // the pause under way
// The system timer of the pause that ended last, kept for the next one: creating a timer and
// registering it with the event loop for every pause, and closing it again, costs several system
// calls and some 20 µs on Linux. One timer serves a whole run; a pause nested inside another
// takes one of its own.
std::unique_ptr<WakeTimer> g_idle;
bool g_releaseAtExitSet = false;

std::unique_ptr<WakeTimer> takeIdleTimer()
{
    if (g_idle)
        return std::move(g_idle);
    return std::make_unique<WakeTimer>();
}

void keepIdle(std::unique_ptr<WakeTimer> timer)
{
    timer->forget();
    if (g_idle)
        return; // one is kept already (this one was a nested pause's or the outer one's)
    g_idle = std::move(timer);
    if (!g_releaseAtExitSet) {
        // While the event dispatcher the timer is registered with still exists.
        qAddPostRoutine([] {
            g_idle.reset();
            g_releaseAtExitSet = false;
        });
        g_releaseAtExitSet = true;
    }
}

int g_serials = 0;
// The last part of a pause, a sleep of its own in the event loop (see Wait).
constexpr std::chrono::microseconds kLastStretch(300);

// A number too large or too small for a double ("1e400", "1e-400"): far out, or near zero.
double beyondDouble(const QString &text)
{
    const QString t = text.trimmed();
    if (t.contains(QLatin1String("e-"), Qt::CaseInsensitive))
        return 0.0;
    return t.startsWith(u'-') ? -HUGE_VAL : HUGE_VAL;
}

// The rounded value; no value for text that is not a number.
std::optional<double> roundedDelay(const QString &text, const QLocale &locale)
{
    const std::optional<double> value = NumericValue(text, locale);
    if (!value) {
        if (IsNumericText(text, locale))
            return beyondDouble(text);
        return std::nullopt;
    }
    return std::nearbyint(*value); // default rounding mode: half to even
}

} // namespace

clswaitabletimer::clswaitabletimer() : m_serial(++g_serials) {}

clswaitabletimer::~clswaitabletimer() = default; // unique_ptr closes a timer still held

void clswaitabletimer::Wait(int ms)
{
    Wait(ms, std::chrono::steady_clock::now());
}

void clswaitabletimer::Wait(int ms, std::chrono::steady_clock::time_point since)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = since + std::chrono::milliseconds(std::max(ms, 0));

    QEventLoop loop;
    // The event loop sleeps until the system timer or an event wakes it; the timer is armed for
    // exact times, so nothing is slept outside the loop and nothing is rounded to whole
    // milliseconds. It wakes the loop once shortly before the end and then at the end itself:
    // a wake after a short sleep comes sooner than one after a long one, so the pause ends
    // closer to its end than a single long sleep of the system would. On a Linux machine at a
    // 10 ms pause the end came about 130 µs sooner than with clock_nanosleep with a last stretch
    // of 300 µs, about 100 µs with 1 ms; with 100 µs the first wake itself came too late.
    QTimer fallback; // only when the system timer fails: whole milliseconds, rounded up
    fallback.setTimerType(Qt::PreciseTimer);
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, &loop, [&loop] { loop.quit(); });
    const auto useFallback = [&fallback, deadline] {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        fallback.start(int(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
    };
    bool atEnd = deadline - Clock::now() <= 2 * kLastStretch;
    const auto wake = [this, &loop, &atEnd, &useFallback, deadline] {
        if (atEnd) {
            loop.quit();
            return;
        }
        atEnd = true;
        if (!m_timer->rearm(deadline))
            useFallback();
    };
    m_timer = takeIdleTimer();
    if (!m_timer->start(atEnd ? deadline : deadline - kLastStretch, wake))
        useFallback();
    m_loop = &loop;
    loop.exec();
    m_loop = nullptr;
    // Also ended early when the application quits (its window was closed) or the run was
    // stopped (Cancel): callers check for that themselves.
    keepIdle(std::move(m_timer));
}

void clswaitabletimer::Cancel()
{
    if (m_loop)
        m_loop->quit();
}

void WaitMs(int ms)
{
    WaitMs(ms, std::chrono::steady_clock::now());
}

void WaitMs(int ms, std::chrono::steady_clock::time_point since)
{
    // The object lives on this stack frame: a pause nested inside another (a handler run
    // during the outer pause) must not release the outer one's object.
    clswaitabletimer timer;
    clswaitabletimer *const outer = g_current;
    g_current = &timer;
    timer.Wait(ms, since);
    g_current = outer;
}

clswaitabletimer *currentWaitableTimer()
{
    return g_current;
}

DelayCheck checkDelayText(const QString &text, const QLocale &locale)
{
    if (text.isEmpty())
        return {};
    const std::optional<double> value = roundedDelay(text, locale);
    if (!value || *value < kMinDelayMs)
        return {QStringLiteral("填写值不能小于10"), QStringLiteral("100")};
    if (*value > kMaxDelayMs)
        return {QStringLiteral("填写值不能大于32767"), QStringLiteral("32767")};
    return {};
}

std::optional<int> delayValue(const QString &text, const QLocale &locale)
{
    const std::optional<double> value = roundedDelay(text, locale);
    if (!value || *value < kMinDelayMs || *value > kMaxDelayMs)
        return std::nullopt;
    return static_cast<int>(*value);
}

int batchPauseMs(const QString &text, const QLocale &locale)
{
    return delayValue(text, locale).value_or(kFallbackDelayMs);
}

} // namespace zelvar
