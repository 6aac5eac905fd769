// The export's thread and its progress on the bar.
#include "window/ExportJob.h"

#include <QProgressBar>
#include <QThread>

namespace zelvar {
namespace {

// The progress is looked at this often; an export that is over sooner never shows on the bar.
constexpr int kTickMs = 100;

class ExportThread final : public QThread {
public:
    explicit ExportThread(std::function<void()> work) : m_work(std::move(work)) {}

protected:
    void run() override { m_work(); }

private:
    std::function<void()> m_work;
};

} // namespace

ExportJob::ExportJob(QString resultPath, QString workbookPath, QProgressBar &bar,
                     std::function<bool()> runUsesBar)
    : m_resultPath(std::move(resultPath)), m_workbookPath(std::move(workbookPath)), m_bar(&bar),
      m_runUsesBar(std::move(runUsesBar))
{
    m_thread = std::make_unique<ExportThread>([this] {
        // m_outcome is read on the window's thread only after finished(), which comes once
        // this has returned.
        m_outcome = exportResultFile(m_resultPath, m_workbookPath, m_progress);
    });
    connect(m_thread.get(), &QThread::finished, this, [this] {
        m_ticker.stop();
        emit finished();
    });
    m_ticker.setInterval(kTickMs);
    connect(&m_ticker, &QTimer::timeout, this, &ExportJob::showProgress);
}

ExportJob::~ExportJob()
{
    m_progress.cancelled.store(true);
    m_thread->wait();
}

void ExportJob::start()
{
    m_ticker.start();
    m_thread->start();
}

void ExportJob::showProgress()
{
    if (!m_bar)
        return;
    if (m_runUsesBar()) {
        m_before.reset(); // the run shows its own progress, and after the run its own end
        return;
    }
    if (!m_before)
        m_before = BarState{m_bar->minimum(), m_bar->maximum(), m_bar->value(), m_bar->format()};
    m_bar->setRange(0, 1000);
    m_bar->setValue(m_progress.permille.load(std::memory_order_relaxed));
    m_bar->setFormat(QStringLiteral("正在导出Excel：%p%"));
}

void ExportJob::restoreBar()
{
    if (!m_bar || !m_before || m_runUsesBar())
        return;
    m_bar->setRange(m_before->minimum, m_before->maximum);
    m_bar->setValue(m_before->value);
    m_bar->setFormat(m_before->format);
    m_before.reset();
}

} // namespace zelvar
