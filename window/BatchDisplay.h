// The batch's log and progress as the query window shows them while a run goes on: the log's
// lines are held and added, and the progress painted, at most about ten times a second.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class QLabel;
class QPlainTextEdit;
class QProgressBar;

namespace zelvar {

// The progress label and bar take each new value at once (whoever reads them sees the run's
// position); only their painting waits. The log's lines wait whole, in order. What waits goes
// on screen at the start of a pause when the last showing is kIntervalMs old (the pause hides the
// work), by a timer when no pause comes for longer, and always before a message box and at the
// end of the run.
class BatchDisplay {
public:
    BatchDisplay(QPlainTextEdit &log, QLabel &progress, QProgressBar &bar);
    ~BatchDisplay(); // shows what still waits
    BatchDisplay(const BatchDisplay &) = delete;
    BatchDisplay &operator=(const BatchDisplay &) = delete;

    void clearLog(); // at once
    void appendLog(const QString &line);
    void setProgress(const QString &text);
    void setProgressBar(int position, int total, const QString &format);

    void pauseStarts();
    void showAll();

private:
    static constexpr qint64 kIntervalMs = 100;  // at most ten showings a second
    static constexpr qint64 kLateMs = 150;      // when no pause starts for this long

    void holdProgressPainting();
    void waiting(); // something waits to be shown

    QPointer<QPlainTextEdit> m_log;
    QPointer<QLabel> m_progress;
    QPointer<QProgressBar> m_bar;
    QStringList m_lines;            // not in the log yet
    bool m_progressHeld = false;    // the label and bar are not painted
    QElapsedTimer m_sinceShown;     // invalid before the first showing
    QTimer m_late;
};

} // namespace zelvar
