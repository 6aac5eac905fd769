// FileDialog: the name-length rule, the filter conversion and the second showing of a dialog
// that came back too fast, over QFileDialog.
#include "window/FileDialog.h"

#include "window/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>
#include <optional>

namespace zelvar {
namespace {

constexpr int kMaxNameLength = 260;
constexpr qint64 kTooFastMs = 20;

FileDialogShower &shower()
{
    static FileDialogShower s;
    return s;
}

FileDialogClock &clock()
{
    static FileDialogClock c;
    return c;
}

qint64 nowMs()
{
    if (clock())
        return clock()();
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

QString showQtDialog(const FileDialogRequest &request)
{
    QFileDialog dialog(QApplication::activeWindow(), request.title, request.initialFolder,
                       request.nameFilter);
    if (request.save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // A result file is never replaced: results are appended, and FileDialog says so
        // itself. A file written anew gets the dialog's own question.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (!request.defaultExtension.isEmpty())
        dialog.setDefaultSuffix(request.defaultExtension);
    if (!request.initialName.isEmpty())
        dialog.selectFile(request.initialName);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

QString show(const FileDialogRequest &request)
{
    return shower() ? shower()(request) : showQtDialog(request);
}

// "文本文件 (*.txt)" and "*.txt" give "文本文件 (*.txt)"; the description's own bracketed
// pattern list, if any, is replaced by the converted one.
QString filterEntry(QString description, const QString &patterns)
{
    QStringList qtPatterns;
    for (const QString &p : patterns.split(u';', Qt::SkipEmptyParts)) {
        const QString pattern = p.trimmed();
        qtPatterns << (pattern == u"*.*" ? QStringLiteral("*") : pattern);
    }
    const qsizetype open = description.lastIndexOf(u'(');
    if (open >= 0 && description.trimmed().endsWith(u')'))
        description.truncate(open);
    description = description.trimmed();
    const QString list = qtPatterns.join(u' ');
    if (description.isEmpty())
        return list;
    return description + QStringLiteral(" (") + list + u')';
}

} // namespace

QString qtNameFilter(const QString &pipeFilter)
{
    if (!pipeFilter.contains(u'|'))
        return pipeFilter;
    const QStringList parts = pipeFilter.split(u'|');
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty() && parts[i + 1].isEmpty())
            continue; // a trailing "|" or "||"
        entries << filterEntry(parts[i], parts[i + 1]);
    }
    return entries.join(QStringLiteral(";;"));
}

namespace {

FileDialogRequest requestFor(bool save, const QString &title, const QString &filter,
                             const QString &initialName, const QString &defaultExtension,
                             const QString &initialFolder)
{
    FileDialogRequest request;
    request.save = save;
    request.title = title;
    request.nameFilter = qtNameFilter(filter);
    request.initialName = initialName;
    request.defaultExtension = defaultExtension;
    request.initialFolder = initialFolder;
    return request;
}

// The name-length rule and the second showing of a dialog that came back too fast.
std::optional<QString> showChecked(FileDialogRequest &request)
{
    if (request.initialName.size() > kMaxNameLength) {
        ShowWarning(QStringLiteral("Filename Length Overflow"),
                    QStringLiteral("Zelvar - FileDialog Function"));
        return std::nullopt;
    }
    const qint64 started = nowMs();
    QString chosen = show(request);
    if (nowMs() - started < kTooFastMs) {
        // Back before anyone could have used it: the dialog did not really show (it happens
        // with some desktops), so show it once more, without the proposed name.
        request.initialName.clear();
        chosen = show(request);
    }
    return chosen;
}

} // namespace

QString FileDialog(bool save, const QString &title, const QString &filter, const QString &initialName,
                   const QString &defaultExtension, const QString &initialFolder)
{
    FileDialogRequest request = requestFor(save, title, filter, initialName, defaultExtension, initialFolder);
    std::optional<QString> shown = showChecked(request);
    if (!shown)
        return {};
    QString chosen = *shown;
    // A result file that exists is added to, never replaced: the user hears it that way, and
    // one who wanted a fresh file goes back to the dialog.
    while (save && !chosen.isEmpty() && QFileInfo::exists(chosen) && !AskYesNo(kAppendQuestion)) {
        const QFileInfo existing(chosen);
        request.initialName = existing.fileName();
        request.initialFolder = existing.absolutePath();
        chosen = show(request);
    }
    // Text3 and Text4 show the path as the system writes it (C:\\data\\cards.txt on Windows).
    return QDir::toNativeSeparators(chosen);
}

QString SaveFileDialog(const QString &title, const QString &filter, const QString &initialName,
                       const QString &defaultExtension, const QString &initialFolder)
{
    FileDialogRequest request = requestFor(true, title, filter, initialName, defaultExtension, initialFolder);
    request.confirmOverwrite = true;
    return QDir::toNativeSeparators(showChecked(request).value_or(QString()));
}

void setFileDialogShower(FileDialogShower s)
{
    shower() = std::move(s);
}

void setFileDialogClock(FileDialogClock c)
{
    clock() = std::move(c);
}

} // namespace zelvar
