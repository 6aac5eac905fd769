// A workbook's path for libxlsxwriter on POSIX: the bytes the system's file calls take.
#include "lookup/Workbook.h"

#include <QFile>

namespace zelvar {

QByteArray workbookPathBytes(const QString &path)
{
    return QFile::encodeName(path);
}

} // namespace zelvar
