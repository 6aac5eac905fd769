// The program's start: the application object and the sign-in window.
#include "lookup/BatchStop.h"
#include "signin/frmLogin.h"
#include "window/ProgramIcon.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvar"));
    QApplication::setWindowIcon(zelvar::programIcon());
    // Where batches stopped is kept only for result files that are still there.
    zelvar::BatchStops().dropStale();

    // Qt's own texts (the buttons of message boxes, the file dialogs) in the user's language.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    // Deletes itself when closed; the query window it opens ends the program when closed.
    auto *login = new zelvar::frmLogin;
    login->show();
    return QApplication::exec();
}
