// Opens the program's modules from its own folder or, installed, from its library folder.
#include "service/Module.h"

#include "BuildSettings.h"
#include "service/DiagnosticLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>
#include <cstdio>

namespace zelvar {

void *openModule(const char *fileName, const char *entry)
{
    // The build tree keeps modules beside the program; an installed program finds them in its
    // library folder, at the same place relative to its own.
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QStringList folders{programFolder, QDir::cleanPath(programFolder + u'/' +
                                                             QStringLiteral(ZELVAR_MODULE_DIR_FROM_PROGRAM))};
    QStringList tried;
    for (const QString &folder : folders) {
        const QString path = folder + u'/' + QString::fromLatin1(fileName);
        if (!QFileInfo(path).isFile()) {
            tried << path + QStringLiteral(": not there");
            continue;
        }
        QLibrary library(path); // the module stays open when this object goes: it is never unloaded
        if (!library.load()) {
            tried << library.errorString();
            continue;
        }
        if (QFunctionPointer function = library.resolve(entry))
            return reinterpret_cast<void *(*)()>(function)();
        tried << path + QStringLiteral(": no entry ") + QString::fromLatin1(entry);
    }
    // Into the log, and onto standard error for a program started from a terminal.
    const QString why = QStringLiteral("cannot open the module %1 (the program is not installed whole): %2")
                            .arg(QString::fromLatin1(fileName), tried.join(QStringLiteral("; ")));
    qCCritical(startLog).noquote() << why;
    std::fprintf(stderr, "zelvar: %s\n", why.toLocal8Bit().constData());
    return nullptr;
}

} // namespace zelvar
