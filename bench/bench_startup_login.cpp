// Start-up to the sign-in window shown: main.cpp's start, ending at the window's first frame.
#include "bench/StartupClock.h"
#include "signin/frmLogin.h"
#include "window/ProgramIcon.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvar"));
    QApplication::setWindowIcon(zelvar::programIcon());

    auto *login = new zelvar::frmLogin;
    zelvar::bench::FirstFrameClock clock(*login);
    login->show();
    return QApplication::exec();
}
