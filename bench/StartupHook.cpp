// Linked into a program to end it at its first window's first frame, printing the monotonic
// clock then; the parent notes the clock before it starts the process, so the difference is
// the whole start-up, exec and dynamic loading included. The program's own main() is untouched.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>

namespace {

class FirstFrame : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Any widget of the window: a window whose content covers it wholly (a scroll area
        // from edge to edge) gets no paint of its own, only its children do.
        if (event->type() == QEvent::Paint && !m_painted && watched->isWidgetType()) {
            m_painted = true;
            // Runs once this paint, children included, is done.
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

// Called from the application object's constructor.
void watchFirstFrame()
{
    QCoreApplication::instance()->installEventFilter(new FirstFrame);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchFirstFrame)
