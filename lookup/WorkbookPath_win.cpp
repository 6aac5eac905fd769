// A workbook's path for libxlsxwriter on Windows: UTF-8, which it turns into the wide path the
// system takes, so no character of the path is lost to the ANSI code page.
#include "lookup/Workbook.h"

#include <QDir>

namespace zelvar {

QByteArray workbookPathBytes(const QString &path)
{
    return QDir::toNativeSeparators(path).toUtf8();
}

} // namespace zelvar
