// Ends a start-up benchmark at the first frame of a window: prints the monotonic clock then.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>

namespace zelvar::bench {

// The parent notes CLOCK_MONOTONIC before it starts the process; the difference is the
// start-up, exec and dynamic loading included.
class FirstFrameClock : public QObject {
public:
    explicit FirstFrameClock(QWidget &window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            // Runs once this paint (children included) has been flushed.
            QTimer::singleShot(0, this, [] {
                timespec ts{};
                clock_gettime(CLOCK_MONOTONIC, &ts);
                std::printf("shown_ns=%lld\n", (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    bool m_painted = false;
};

} // namespace zelvar::bench
