// WaitMs and clswaitabletimer on a precise QTimer and a local QEventLoop; the delay box check.
#include "window/Pacing.h"

#include "service/NumericText.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>

namespace zelvar {
namespace {

clswaitabletimer *g_current = nullptr; // the pause under way
// The last part of a pause, slept without the event loop: at most this long, window events
// wait for the end of the pause.
constexpr double kFinalStretchMs = 2.0;
int g_serials = 0;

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

    m_cancelled = false;
    m_timer = std::make_unique<QTimer>();
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setSingleShot(true);

    QEventLoop loop;
    bool fired = false;
    QObject::connect(m_timer.get(), &QTimer::timeout, &loop, [&] {
        fired = true;
        loop.quit();
    });

    // The event loop sleeps in whole milliseconds and the kernel may end a sleep late by 0.1 %
    // of its length, so the loop is woken a little early and the last stretch is slept
    // precisely. Meanwhile the dispatcher sleeps until the timer or an event wakes it.
    for (;;) {
        const double left = std::chrono::duration<double, std::milli>(deadline - Clock::now()).count();
        if (left <= kFinalStretchMs)
            break;
        fired = false;
        m_timer->start(static_cast<int>(left - 1.0 - left / 500.0));
        m_loop = &loop;
        loop.exec();
        m_loop = nullptr;
        if (!fired || m_cancelled) {
            // The application is quitting (its window was closed), or the run was stopped:
            // end the pause at once; callers check for that themselves.
            m_timer.reset();
            return;
        }
    }
    // Events that arrived meanwhile are dispatched before and after the last short sleep,
    // so the caller goes on with none waiting.
    QCoreApplication::processEvents();
    if (!m_cancelled)
        std::this_thread::sleep_until(deadline);
    QCoreApplication::processEvents();

    m_timer.reset();
}

void clswaitabletimer::Cancel()
{
    m_cancelled = true;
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
