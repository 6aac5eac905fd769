// The whole batch through the real query window on the offscreen platform, against a stand-in
// running as a process of its own.
//
// Usage: bench_batch ORIGIN CA_FILE ITEM_FILE RESULT_FILE PAUSE_MS COUNT [--mobile M --password P]
//                    [--answer yes|no]
//   COUNT > 0: ITEM_FILE is first written with COUNT distinct mobile numbers the stand-in knows;
//   COUNT = 0: ITEM_FILE is imported as it stands.
//   The driver signs in (the bench account unless told otherwise), imports ITEM_FILE through
//   the real import with the file dialogs answering ITEM_FILE and RESULT_FILE, sets the pause,
//   clicks Command5 and waits for the run to end. RESULT_FILE is appended to, never truncated.
//   A question whether to go on where an earlier run stopped is answered as --answer says
//   (no unless told) and printed as "question: TEXT".
// Prints: batch items=N pause=P total_ms=T first_beyond_us=F last_beyond_us=L ... cpu_us_per_item=C
//         peak_rss_mb=R
// Exit status: 0 when the run ended with its end message after N items, 1 otherwise.
#include "bench/BenchSupport.h"
#include "bench/PerfWindow.h"
#include "service/DiagnosticLog.h"
#include "window/CloseOnSignals.h"
#include "window/FileDialog.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zelvar;

namespace {

const QString kEndMessage = QStringLiteral("本次批量查询结束");

// Mean time per item beyond the pause over the item intervals [from, to).
template <class T> T *named(QWidget &window, const char *name)
{
    return window.findChild<T *>(QString::fromLatin1(name));
}

// One time stamp per line the run adds to the result file, taken by a thread of its own that
// sleeps in the kernel until the file is written to, so the window's own work (its log and
// progress may be painted from a timer, in bursts) never shifts a stamp and nothing polls.
// The thread's own CPU time is reported apart, so it can be taken off the run's.
class ResultFileWatch {
public:
    explicit ResultFileWatch(const QString &path)
        : m_path(QFile::encodeName(QFileInfo(path).absoluteFilePath())),
          m_folder(QFile::encodeName(QFileInfo(path).absolutePath())),
          m_name(QFile::encodeName(QFileInfo(path).fileName()))
    {
        struct stat st {};
        if (::stat(m_path.constData(), &st) == 0)
            m_offset = st.st_size; // lines from earlier runs are not this run's
    }
    ~ResultFileWatch() { stop(); }

    bool start()
    {
        m_inotify = inotify_init1(IN_CLOEXEC);
        m_stop = eventfd(0, EFD_CLOEXEC);
        if (m_inotify < 0 || m_stop < 0 || inotify_add_watch(m_inotify, m_folder.constData(), IN_MODIFY) < 0)
            return false;
        m_thread = std::thread([this] { run(); });
        return true;
    }

    // Ends the thread after it has counted every line written so far.
    void stop()
    {
        if (!m_thread.joinable())
            return;
        const uint64_t one = 1;
        (void)!write(m_stop, &one, sizeof one);
        m_thread.join();
        ::close(m_inotify);
        ::close(m_stop);
        if (m_file >= 0)
            ::close(m_file);
    }

    const std::vector<qint64> &stamps() const { return m_stamps; }
    double threadCpuMs() const { return m_threadCpuMs; }
    // This thread's own system calls and context switches, to be taken off the process's.
    long threadCalls() const { return m_calls; }
    long threadSwitches() const { return m_switches; }
    // The process's peak resident memory (VmHWM) when the mark-th line was written; 0 before.
    double peakMbAtMark() const { return m_peakAtMarkMb; }
    void setMark(size_t mark) { m_mark = mark; }

private:
    void run()
    {
        m_stamps.reserve(40000);
        alignas(inotify_event) char events[4096];
        for (;;) {
            pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_stop, POLLIN, 0}};
            ++m_calls;
            if (poll(fds, 2, -1) < 0)
                continue;
            if (fds[0].revents & POLLIN) {
                ++m_calls;
                const ssize_t n = read(m_inotify, events, sizeof events);
                bool ours = false;
                for (ssize_t at = 0; at < n;) {
                    const auto *event = reinterpret_cast<const inotify_event *>(events + at);
                    ours |= event->len && std::strcmp(event->name, m_name.constData()) == 0;
                    at += ssize_t(sizeof(inotify_event) + event->len);
                }
                if (ours)
                    countNewLines();
            }
            if (fds[1].revents & POLLIN) {
                countNewLines();
                break;
            }
        }
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        m_threadCpuMs = double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6;
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        m_switches = usage.ru_nvcsw + usage.ru_nivcsw;
    }

    static double vmHwmMb()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        return 0;
    }

    void countNewLines()
    {
        if (m_file < 0) {
            ++m_calls;
            m_file = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
        }
        if (m_file < 0)
            return;
        struct stat st {};
        ++m_calls;
        if (fstat(m_file, &st) == 0 && st.st_size < m_offset)
            m_offset = st.st_size; // a part line taken back
        char buffer[16384];
        ssize_t n;
        while (++m_calls, (n = pread(m_file, buffer, sizeof buffer, m_offset)) > 0) {
            m_offset += n;
            const qint64 now = bench::monotonicNs();
            for (ssize_t i = 0; i < n; ++i)
                if (buffer[i] == '\n')
                    m_stamps.push_back(now);
        }
        if (m_mark && m_peakAtMarkMb == 0 && m_stamps.size() >= m_mark)
            m_peakAtMarkMb = vmHwmMb(); // its open, read and close not counted: once a run
    }

    QByteArray m_path, m_folder, m_name;
    off_t m_offset = 0;
    int m_inotify = -1, m_stop = -1, m_file = -1;
    std::thread m_thread;
    std::vector<qint64> m_stamps;
    double m_threadCpuMs = 0;
    long m_calls = 0;
    long m_switches = 0;
    size_t m_mark = 0;
    double m_peakAtMarkMb = 0;
};

double beyondPauseUs(const std::vector<qint64> &stamps, size_t from, size_t to, int pauseMs)
{
    std::vector<double> beyond;
    for (size_t i = std::max<size_t>(from, 1); i < to && i < stamps.size(); ++i)
        beyond.push_back(double(stamps[i] - stamps[i - 1]) / 1e3 - pauseMs * 1e3);
    return bench::mean(beyond);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvar"));
    zelvar::closeWindowsOnSignals(); // as the program does
    const bench::Arguments args(argc, argv);
    const QStringList pos = args.positional();
    if (pos.size() != 6) {
        std::fprintf(stderr, "usage: bench_batch ORIGIN CA_FILE ITEM_FILE RESULT_FILE PAUSE_MS COUNT "
                             "[--mobile M --password P]\n");
        return 2;
    }
    const QString origin = pos[0];
    const QString ca = pos[1];
    const QString itemFile = pos[2];
    const QString resultFile = pos[3];
    // As the program does, so that the run pays for its log lines; beside the result file.
    startDiagnosticLog(QFileInfo(resultFile).absolutePath() + QStringLiteral("/state"));
    const int pauseMs = pos[4].toInt();
    const int count = pos[5].toInt();

    if (count > 0 && !bench::writeMobileItems(itemFile, count)) {
        std::fprintf(stderr, "bench_batch: cannot write %s\n", qPrintable(itemFile));
        return 2;
    }
    bench::useService(origin, ca);
    const QString refused = bench::signIn(args.value("mobile", bench::kBenchMobile),
                                          args.value("password", bench::kBenchPassword));
    if (!refused.isEmpty()) {
        std::fprintf(stderr, "bench_batch: sign-in refused: %s\n", qPrintable(refused));
        return 1;
    }

    QStringList messages;
    qint64 endStamp = 0;
    double endCpuMs = 0;
    bench::PerfWindow perf;
    rusage atClick{}, atEnd{};
    setMessageRecorder([&](const MessageCall &call) {
        if (call.text == kEndMessage && endStamp == 0) {
            endStamp = bench::monotonicNs();
            endCpuMs = bench::cpuMs();
            perf.disable();
            getrusage(RUSAGE_SELF, &atEnd);
        }
        messages << call.text;
    });
    setFileDialogShower(
        [&](const FileDialogRequest &request) { return request.save ? resultFile : itemFile; });
    const Answer answer = args.value("answer", QStringLiteral("no")) == u"yes" ? Answer::Yes : Answer::No;
    setQuestionAnswerer([answer](const QString &text) {
        if (text == kAppendQuestion)
            return Answer::Yes; // the results go on in the same file, as a second run's do
        std::printf("question: %s\n", qPrintable(text));
        std::fflush(stdout);
        return answer;
    });

    frmquery window;
    window.show();
    // The controls by their object names, as a check from outside finds them.
    struct {
        QListWidget *List1;
        QLineEdit *Text4, *Text5;
        QRadioButton *Option1, *Option2, *Option3, *Option4;
        QPlainTextEdit *Text1;
        QPushButton *Command5;
    } ui{named<QListWidget>(window, "List1"),    named<QLineEdit>(window, "Text4"),
         named<QLineEdit>(window, "Text5"),      named<QRadioButton>(window, "Option1"),
         named<QRadioButton>(window, "Option2"), named<QRadioButton>(window, "Option3"),
         named<QRadioButton>(window, "Option4"), named<QPlainTextEdit>(window, "Text1"),
         named<QPushButton>(window, "Command5")};

    // The real import; its kind detection picks Option2 for mobile numbers.
    window.Command3_Click();
    const int items = ui.List1->count();
    if (items == 0 || ui.Text4->text() != resultFile) {
        std::fprintf(stderr, "bench_batch: import gave %d items; messages: %s\n", items,
                     qPrintable(messages.join(QLatin1String(" | "))));
        return 1;
    }
    if (!ui.Option1->isChecked() && !ui.Option2->isChecked() && !ui.Option3->isChecked() &&
        !ui.Option4->isChecked())
        ui.Option2->setChecked(true);
    ui.Text5->setText(QString::number(pauseMs));

    ResultFileWatch watch(resultFile);
    watch.setMark(std::min(items, 5000));
    if (!watch.start()) {
        std::fprintf(stderr, "bench_batch: cannot watch %s\n", qPrintable(resultFile));
        return 2;
    }

    qint64 clickStamp = 0;
    double clickCpuMs = 0;
    // A user clicks on a window already on the screen. Clicked at once, the window's first
    // painting (its fonts loaded, every control drawn: 7 to 40 ms here) would land in the run's
    // first pause and lengthen it, a cost the floor, which has no window, never pays.
    constexpr int kShownMs = 500;
    QTimer::singleShot(kShownMs, &app, [&] {
        getrusage(RUSAGE_SELF, &atClick);
        perf.enable();
        clickStamp = bench::monotonicNs();
        clickCpuMs = bench::cpuMs();
        ui.Command5->click(); // returns when the run has ended
        QApplication::quit();
    });
    QApplication::exec();

    watch.stop();
    const std::vector<qint64> &stamps = watch.stamps();
    const QTextDocument *log = ui.Text1->document();
    const int logLines = log->isEmpty() ? 0 : log->blockCount();
    // Every thread of the process from the click to the end message, the watch's own taken off.
    const double cpuMs = (endStamp ? endCpuMs : bench::cpuMs()) - clickCpuMs - watch.threadCpuMs();
    const bool ended =
        endStamp != 0 && int(stamps.size()) == items && logLines == items && ui.Command5->isEnabled();
    const size_t n = stamps.size();
    const size_t span = std::min<size_t>(1000, n / 2);
    const double first = beyondPauseUs(stamps, 1, 1 + span, pauseMs);
    const double last = beyondPauseUs(stamps, n - span, n, pauseMs);
    const double totalMs = double((endStamp ? endStamp : bench::monotonicNs()) - clickStamp) / 1e6;
    std::printf("batch items=%d pause=%d total_ms=%.1f first_beyond_us=%.1f last_beyond_us=%.1f "
                "ratio=%.3f first_item_ms=%.3f cpu_us_per_item=%.1f watch_cpu_ms=%.1f peak_rss_mb=%.1f "
                "lines=%zu log_lines=%d ended=%d watch_calls=%ld watch_switches=%ld switches_per_item=%.2f "
                "peak_at_mark_mb=%.1f mark=%d\n",
                items, pauseMs, totalMs, first, last, last / first,
                n ? double(stamps[0] - clickStamp) / 1e6 : -1.0, n ? cpuMs * 1e3 / double(n) : -1.0,
                watch.threadCpuMs(), bench::peakRssMb(), n, logLines, ended ? 1 : 0, watch.threadCalls(),
                watch.threadSwitches(),
                n ? double((atEnd.ru_nvcsw + atEnd.ru_nivcsw) - (atClick.ru_nvcsw + atClick.ru_nivcsw) -
                           watch.threadSwitches()) /
                        double(n)
                  : -1.0,
                watch.peakMbAtMark(), std::min(items, 5000));
    if (!ended)
        std::fprintf(stderr, "bench_batch: run did not end normally; messages: %s\n",
                     qPrintable(messages.join(QLatin1String(" | "))));
    setMessageRecorder({});
    setFileDialogShower({});
    setQuestionAnswerer({});
    return ended ? 0 : 1;
}
