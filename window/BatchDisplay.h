// The batch's log and progress as the query window shows them while a run goes on: the log's
// lines are held and added, and the progress painted, at most about ten times a second.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;

namespace zelvar {

// The progress label and bar take each new value at the next turn of the event loop, which is
// the first moment anything else on this thread can read them (the run itself goes straight on
// to its next request, whose first wait runs no events): setting a label and a bar's value costs
// more than the rest of the work between a pause and the next request. A pause that starts, a
// message box and the end of the run take them first too. Their painting waits longer, and the
// log's lines wait whole, in order: what waits goes on screen at the start of a pause when the
// last showing is kIntervalMs old (the pause hides the work), by a timer when no pause comes for
// longer, and always before a message box and at the end of the run.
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
    static constexpr qint64 kIntervalMs = 100; // at most ten showings a second
    static constexpr qint64 kLateMs = 150;     // when no pause starts for this long

    struct BarValue {
        int position = 0;
        int total = 0;
        QString format;
    };

    void holdProgressPainting();
    void postValues(); // the label and bar take the values at the next turn of the event loop
    void takeValues(); // the label and bar take the values that wait for them
    void waiting();    // something waits to be shown

    QPointer<QPlainTextEdit> m_log;
    QPointer<QLabel> m_progress;
    QPointer<QProgressBar> m_bar;
    QStringList m_lines;                   // not in the log yet
    std::optional<QString> m_progressText; // not in the label yet
    std::optional<BarValue> m_barValue;    // not in the bar yet
    bool m_progressHeld = false;           // the label and bar are not painted
    QElapsedTimer m_sinceShown;            // invalid before the first showing
    QTimer m_late;
    QTimer m_values; // the next turn of the event loop gives the values
};

} // namespace zelvar
