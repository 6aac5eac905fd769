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
    if (m_valuesPosted)
        return;
    m_valuesPosted = true;
    // Queued to a member, so it is dropped with this object.
    QMetaObject::invokeMethod(
        &m_late, [this] { takeValues(); }, Qt::QueuedConnection);
}

void BatchDisplay::takeValues()
{
    m_valuesPosted = false;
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
        // One painting for all the lines: a log painted per line costs more than its lines.
        // Each line is its own append, as it would be at once.
        const bool painted = m_log->updatesEnabled();
        m_log->setUpdatesEnabled(false);
        for (const QString &line : std::as_const(m_lines))
            m_log->appendPlainText(line);
        m_log->setUpdatesEnabled(painted);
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
