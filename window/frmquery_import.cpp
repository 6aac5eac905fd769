// The query window's import handler: imports an item file (Command3, "导入文件").
#include "window/frmquery.h"

#include "lookup/Import.h"
#include "lookup/ItemFile.h"
#include "service/DiagnosticLog.h"
#include "ui_frmquery.h"
#include "window/FileDialog.h"
#include "window/MessageBox.h"

#include <QDir>
#include <QFileInfo>
#include <QRadioButton>

namespace zelvar {
namespace {

// Builds the message for a file that could not be imported. Command3_Click handles Read before
// calling this, so that case is listed only to complete the switch and shares the general "cannot
// read" text with Unreadable.
QString refusal(const ItemFile &file, const QString &path)
{
    switch (file.status) {
    case ItemFile::Status::NotText:
        return QStringLiteral("无法导入文件，不是文本文件：") + path;
    case ItemFile::Status::LineTooLong:
        return QStringLiteral("无法导入文件，第") + QString::number(file.longLine) +
               QStringLiteral("行超过4096个字符：") + path;
    case ItemFile::Status::EncodingUnknown:
        return QStringLiteral("无法导入文件，文件编码无法识别：") + path;
    case ItemFile::Status::Read:
    case ItemFile::Status::Unreadable:
        break;
    }
    return QStringLiteral("无法读取文件：") + path;
}

// Fixed words for the log line, which carries the status and the counts but neither the path nor
// the items.
const char *statusName(ItemFile::Status status)
{
    switch (status) {
    case ItemFile::Status::Read:
        return "read";
    case ItemFile::Status::Unreadable:
        return "unreadable";
    case ItemFile::Status::NotText:
        return "not text";
    case ItemFile::Status::LineTooLong:
        return "line too long";
    case ItemFile::Status::EncodingUnknown:
        return "encoding unknown";
    }
    return "?";
}

} // namespace

void frmquery::Command3_Click()
{
    Ui::frmquery &ui = *m_ui;

    // Started from a menu, the working folder means nothing to the user: open where the last
    // import came from, or at home.
    const QString openFolder = m_lastImportFolder.isEmpty() ? QDir::homePath() : m_lastImportFolder;
    ui.Text3->setText(FileDialog(false, kImportTitle, kImportFilter, QString(), QString(), openFolder));
    const QString path = ui.Text3->text();
    if (path.isEmpty()) {
        ShowMessage(QStringLiteral("请导入文件"), this);
        return;
    }

    // The previous import stays usable until a new file has actually been read.
    const ItemFile file = readItemFile(path);
    qCInfo(importLog).nospace() << "item file " << statusName(file.status) << ": " << file.items.size()
                                << " items, " << file.linesLeftOut << " lines left out";
    if (file.status != ItemFile::Status::Read) {
        ShowMessage(refusal(file, path), this);
        ui.Text3->clear();
        return;
    }
    m_lastImportFolder = QFileInfo(path).absolutePath();
    ui.List1->clear();
    ui.List1->addItems(file.items);
    ui.Label1->setText(QStringLiteral("共导入待查询数据： ") + QString::number(ui.List1->count()));
    if (file.linesLeftOut > 0) {
        ShowMessage(QStringLiteral("文件超过") + QString::number(kMaxItems) +
                        QStringLiteral("行，只导入了前") + QString::number(kMaxItems) +
                        QStringLiteral("行，未导入") + QString::number(file.linesLeftOut) +
                        QStringLiteral("行"),
                    this);
    }

    ui.Text4->clear();
    // The results go beside the items they answer.
    ui.Text4->setText(
        FileDialog(true, kSaveTitle, kSaveFilter, proposedResultName(path), QString(), m_lastImportFolder));
    if (ui.Text4->text().isEmpty()) {
        ShowMessage(QStringLiteral("保存查询的结果文件必须填写，不可以为空，请重新导入"), this);
        ui.Text3->clear();
        return;
    }

    const QString first = ui.List1->count() > 0 ? ui.List1->item(0)->text() : QString();
    const KindGuess guess = detectKind(first);
    if (guess.kind)
        optionOf(*guess.kind)->setChecked(true);
    ShowMessage(guess.message, this);
}

} // namespace zelvar
