// An export of a result file into a workbook on a thread of its own, with its progress on the
// query window's bar while no batch run needs the bar.
#pragma once

#include "lookup/ResultExport.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class QProgressBar;
class QThread;

namespace zelvar {

class ExportJob : public QObject {
    Q_OBJECT
public:
    // runUsesBar: whether a batch run has the bar now; the export then leaves it alone.
    ExportJob(QString resultPath, QString workbookPath, QProgressBar &bar, std::function<bool()> runUsesBar);
    ~ExportJob() override; // an export still under way is asked to end, and waited for

    void start();
    const QString &resultPath() const { return m_resultPath; }
    const QString &workbookPath() const { return m_workbookPath; }
    // Once finished() has come.
    const ExportOutcome &outcome() const { return m_outcome; }

    // The bar shows what it showed before the export (unless a run has it now).
    void restoreBar();

signals:
    void finished();

private:
    struct BarState {
        int minimum = 0;
        int maximum = 0;
        int value = 0;
        QString format;
    };

    void showProgress();

    QString m_resultPath;
    QString m_workbookPath;
    QPointer<QProgressBar> m_bar;
    std::function<bool()> m_runUsesBar;
    ExportProgress m_progress;
    ExportOutcome m_outcome;
    std::unique_ptr<QThread> m_thread;
    QTimer m_ticker;
    std::optional<BarState> m_before; // the bar before the export took it
};

} // namespace zelvar
