// Holding the batch's log lines and the progress painting, and showing them together.
#include "window/BatchDisplay.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <algorithm>

namespace zelvar {

BatchDisplay::BatchDisplay(QPlainTextEdit &log, QLabel &progress, QProgressBar &bar)
    : m_log(&log), m_progress(&progress), m_bar(&bar)
{
    m_late.setSingleShot(true);
    QObject::connect(&m_late, &QTimer::timeout, [this] { showAll(); });
    m_values.setSingleShot(true);
    QObject::connect(&m_values, &QTimer::timeout, [this] { takeValues(); });
}

BatchDisplay::~BatchDisplay()
{
    showAll();
}

void BatchDisplay::clearLog()
{
    m_lines.clear();
    if (m_log)
        m_log->clear();
}

void BatchDisplay::appendLog(const QString &line)
{
    m_lines << line;
    waiting();
}

void BatchDisplay::setProgress(const QString &text)
{
    m_progressText = text;
    postValues();
}

void BatchDisplay::setProgressBar(int position, int total, const QString &format)
{
    m_barValue = BarValue{position, total, format};
    postValues();
}

void BatchDisplay::postValues()
{
    // A zero-time timer rather than a posted call: a post wakes the event loop through a system
    // call and another to read that wake-up, for every item, where the pause that follows almost
    // always takes the values first.
    if (!m_values.isActive())
        m_values.start(0);
}

void BatchDisplay::takeValues()
{
    m_values.stop();
    if (!m_progressText && !m_barValue)
        return;
    holdProgressPainting();
    if (m_progressText && m_progress)
        m_progress->setText(*m_progressText);
    m_progressText.reset();
    if (m_barValue && m_bar) {
        m_bar->setMaximum(std::max(m_barValue->total, 1)); // a maximum of 0 would make it a busy bar
        // The bar measures its text on every new value to tell whether it must repaint at
        // once; with its painting held that answer is never used, and with its text hidden it
        // is not measured.
        const bool textShown = m_bar->isTextVisible();
        m_bar->setTextVisible(false);
        m_bar->setValue(m_barValue->position);
        m_bar->setTextVisible(textShown);
        m_bar->setFormat(m_barValue->format);
    }
    m_barValue.reset();
}

void BatchDisplay::pauseStarts()
{
    takeValues();
    if ((!m_lines.isEmpty() || m_progressHeld) &&
        (!m_sinceShown.isValid() || m_sinceShown.hasExpired(kIntervalMs - 1)))
        showAll();
}

void BatchDisplay::showAll()
{
    takeValues();
    m_late.stop();
    m_sinceShown.start();
    if (!m_lines.isEmpty() && m_log) {
        // One append for all the lines, each its own paragraph as it would be at once: one
        // layout and one painting of what they add, the log scrolled once. (Painting the whole
        // box again, as switching its painting off and on does, costs more than the lines.)
        m_log->appendPlainText(m_lines.join(u'\n'));
    }
    m_lines.clear();
    if (m_progressHeld) {
        // Painted again as they are now (setUpdatesEnabled schedules the painting).
        if (m_progress)
            m_progress->setUpdatesEnabled(true);
        if (m_bar)
            m_bar->setUpdatesEnabled(true);
        m_progressHeld = false;
    }
}

void BatchDisplay::holdProgressPainting()
{
    if (!m_progressHeld) {
        // The bar would even repaint itself at once for a new value.
        if (m_progress)
            m_progress->setUpdatesEnabled(false);
        if (m_bar)
            m_bar->setUpdatesEnabled(false);
        m_progressHeld = true;
    }
    waiting();
}

void BatchDisplay::waiting()
{
    if (m_late.isActive())
        return;
    const qint64 since = m_sinceShown.isValid() ? m_sinceShown.elapsed() : kLateMs;
    m_late.start(int(std::max<qint64>(kLateMs - since, 0)));
}

} // namespace zelvar
