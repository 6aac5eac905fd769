// The query window's export handler: a result file into an Excel workbook (Command7,
// "导出Excel"), read and written on a thread of its own while the window goes on.
#include "window/frmquery.h"

#include "lookup/Import.h"
#include "lookup/RegularFile.h"
#include "service/DiagnosticLog.h"
#include "ui_frmquery.h"
#include "window/ExportJob.h"
#include "window/FileDialog.h"
#include "window/MessageBox.h"

#include <QDir>
#include <QFileInfo>

namespace zelvar {
namespace {

const QString kSourceTitle = QStringLiteral("请选择要导出的结果文件");
const QString kWorkbookTitle = QStringLiteral("导出Excel工作簿");
const QString kWorkbookFilter = QStringLiteral("Excel 工作簿 (*.xlsx)|*.xlsx");

QString outcomeMessage(const ExportJob &job)
{
    const ExportOutcome &outcome = job.outcome();
    const QString &source = job.resultPath();
    using Status = ExportOutcome::Status;
    switch (outcome.status) {
    case Status::Exported:
        return QStringLiteral("已导出 ") + QString::number(outcome.rows) + QStringLiteral(" 行到：") +
               job.workbookPath();
    case Status::Cancelled:
        return QString();
    case Status::Unreadable:
        return QStringLiteral("无法读取结果文件：") + source;
    case Status::NotText:
        return QStringLiteral("无法导出，结果文件不是文本文件：") + source;
    case Status::EncodingUnknown:
        return QStringLiteral("无法导出，结果文件的编码无法识别：") + source;
    case Status::LineTooLong:
        return QStringLiteral("无法导出，结果文件第") + QString::number(outcome.line) +
               QStringLiteral("行过长：") + source;
    case Status::NoResultLine:
        return QStringLiteral("结果文件中没有查询结果：") + source;
    case Status::TooManyRows:
        return QStringLiteral("无法导出，一种查询的结果超过了Excel工作表的行数上限：") + source;
    case Status::Changed:
        return QStringLiteral("结果文件在导出时被改写，请重新导出：") + source;
    case Status::Unwritable:
        return QStringLiteral("无法写入Excel工作簿：") + job.workbookPath();
    }
    return QString();
}

const char *statusName(ExportOutcome::Status status)
{
    using Status = ExportOutcome::Status;
    switch (status) {
    case Status::Exported:
        return "exported";
    case Status::Cancelled:
        return "cancelled";
    case Status::Unreadable:
        return "unreadable";
    case Status::NotText:
        return "not text";
    case Status::EncodingUnknown:
        return "encoding unknown";
    case Status::LineTooLong:
        return "line too long";
    case Status::NoResultLine:
        return "no result line";
    case Status::TooManyRows:
        return "too many rows";
    case Status::Changed:
        return "changed while read";
    case Status::Unwritable:
        return "workbook unwritable";
    }
    return "?";
}

} // namespace

void frmquery::Command7_Click()
{
    if (m_export)
        return;
    Ui::frmquery &ui = *m_ui;

    // The result file Text4 names, or, when it names none yet, the one the user picks.
    QString source = ui.Text4->text();
    if (source.isEmpty() || !QFileInfo(source).isFile()) {
        const QString folder = !source.isEmpty() && QFileInfo(source).absoluteDir().exists()
                                   ? QFileInfo(source).absolutePath()
                                   : (m_lastImportFolder.isEmpty() ? QDir::homePath() : m_lastImportFolder);
        source = FileDialog(false, kSourceTitle, kImportFilter, QString(), QString(), folder);
        if (source.isEmpty())
            return;
    }
    // The workbook beside the result file, under its name.
    const QFileInfo sourceInfo(source);
    const QString workbook = SaveFileDialog(kWorkbookTitle, kWorkbookFilter,
                                            sourceInfo.completeBaseName() + QStringLiteral(".xlsx"),
                                            QStringLiteral("xlsx"), sourceInfo.absolutePath());
    if (workbook.isEmpty())
        return;
    // Replacing the result file with its own workbook would lose the answers the user paid for,
    // and the lines a run is still adding to it.
    const std::optional<FileIdentity> sourceId = pathFileIdentity(source);
    if (sourceId && sourceId == pathFileIdentity(workbook)) {
        ShowMessage(QStringLiteral("Excel工作簿不能替换结果文件本身：") + workbook, this);
        return;
    }

    m_export = std::make_unique<ExportJob>(source, workbook, *ui.ProgressBar1,
                                           [this] { return !m_ui->Command5->isEnabled(); });
    connect(m_export.get(), &ExportJob::finished, this, &frmquery::exportFinished);
    ui.Command7->setEnabled(false);
    m_export->start();
}

void frmquery::exportFinished()
{
    // Dropped once this signal is over: the job emitted it.
    ExportJob *job = m_export.release();
    job->deleteLater();
    qCInfo(exportLog).nospace() << "export " << statusName(job->outcome().status) << ": "
                                << job->outcome().rows << " rows";
    job->restoreBar();
    m_ui->Command7->setEnabled(true);
    const QString message = outcomeMessage(*job);
    if (!message.isEmpty())
        ShowMessage(message, this);
}

} // namespace zelvar
