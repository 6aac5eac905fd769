// Opening a file the program keeps for itself (its diagnostic log): a regular file at that very
// name or nothing, never through a link and never waiting for a reader.
#pragma once

#include <QFile>
#include <QString>

namespace zelvar {

// Opens the regular file at path, or creates it, for appending unbuffered. False, with nothing
// opened or waited for, when the name is a link, a FIFO, a device, a folder or cannot be
// opened: a link could point at a file of someone else's choosing, a FIFO would block.
bool openOwnFileForAppend(QFile &file, const QString &path);

} // namespace zelvar
