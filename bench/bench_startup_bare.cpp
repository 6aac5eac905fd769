// The start-up peer: a bare Qt window, built and timed as the sign-in window is.
#include "bench/StartupClock.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(290, 206);
    zelvar::bench::FirstFrameClock clock(window);
    window.show();
    return QApplication::exec();
}
