// The open and save file dialogs behind one procedure, FileDialog, with a seam for tests.
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

namespace zelvar {

// What the save dialog asks when the chosen file exists: 是 keeps it, 否 shows the dialog again.
inline const QString kAppendQuestion = QStringLiteral("文件已存在，查询结果将追加到文件末尾。是否继续？");

// save: the save dialog, else the open dialog. filter: descriptions and patterns alternating,
// separated by "|" (or a single pattern list). The chosen path, or the empty text when the
// user cancelled.
QString FileDialog(bool save, const QString &title, const QString &filter, const QString &initialName,
                   const QString &defaultExtension, const QString &initialFolder);

// The save dialog for a file that is written anew rather than added to: an existing file is
// replaced only after the dialog's own question. Otherwise as FileDialog(true, ...).
QString SaveFileDialog(const QString &title, const QString &filter, const QString &initialName,
                       const QString &defaultExtension, const QString &initialFolder);

// "desc|pattern|desc|pattern" as a Qt name filter "desc (pattern);;desc (pattern)"; "*.*"
// becomes "*" (Qt would otherwise hide files without an extension). Text without "|" is
// taken as one entry.
QString qtNameFilter(const QString &pipeFilter);

// One showing of a dialog, as FileDialog asks for it.
struct FileDialogRequest {
    bool save = false;
    QString title;
    QString nameFilter; // Qt syntax
    QString initialName;
    QString defaultExtension;
    QString initialFolder;
    bool confirmOverwrite = false; // the dialog asks before an existing file is chosen
};

// Tests: replace the showing itself (the rules above it stay) and the millisecond clock it
// reads. Empty functions restore QFileDialog and the monotonic clock.
using FileDialogShower = std::function<QString(const FileDialogRequest &)>;
void setFileDialogShower(FileDialogShower shower);
using FileDialogClock = std::function<qint64()>;
void setFileDialogClock(FileDialogClock clock);

} // namespace zelvar
