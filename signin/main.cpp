// The program's start: the application object and the sign-in window.
#include "signin/frmLogin.h"
#include "window/ProgramIcon.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvar"));
    QApplication::setWindowIcon(zelvar::programIcon());

    // Deletes itself when closed; the query window it opens ends the program when closed.
    auto *login = new zelvar::frmLogin;
    login->show();
    return QApplication::exec();
}
