// The program's start: the application object and the sign-in window.
#include "AppId.h"
#include "lookup/BatchStop.h"
#include "service/DiagnosticLog.h"
#include "signin/frmLogin.h"
#include "window/CloseDuringWait.h"
#include "window/CloseOnSignals.h"
#include "window/OtherCopy.h"
#include "window/ProgramIcon.h"
#include "window/QtTexts.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvar"));
    // Ties the windows to the installed desktop entry (its icon and name in docks and menus).
    QGuiApplication::setDesktopFileName(QStringLiteral(ZELVAR_APP_ID));
    QApplication::setWindowIcon(zelvar::programIcon());
    // For support: what happened, in ~/.local/state/Zelvar/zelvar.log (%LOCALAPPDATA% on Windows).
    zelvar::startDiagnosticLog();
    // Started again while it runs: the running copy's window comes to the front instead.
    if (zelvar::handOverToRunningCopy())
        return 0;
    // Where batches stopped is kept only for result files that are still there.
    zelvar::BatchStops().dropStale();
    zelvar::installChineseQtTexts();
    // Log-out and shut-down close the windows as the user would: a paid answer in flight is kept.
    zelvar::closeWindowsOnSignals();
    zelvar::letClosesThroughWaits(); // a close during a request is seen at once

    // Deletes itself when closed; the query window it opens ends the program when closed.
    auto *login = new zelvar::frmLogin;
    login->show();
    return QApplication::exec();
}
