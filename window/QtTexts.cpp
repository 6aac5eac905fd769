// Installs Qt's own zh_CN translation, independent of the locale the program was started in.
#include "window/QtTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace zelvar {

bool installChineseQtTexts()
{
    // The interface is Chinese only: an "OK" or an English overwrite question beside it,
    // because the session happens to run in English or in C, reads as a fault.
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace zelvar
