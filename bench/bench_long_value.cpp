// What a reply at the size cap (one very long value) costs a batch item, beside a plain reply:
// both through the real query window against one in-process stand-in, interleaved round by
// round. The two stand-ins (one answering plain, one at the cap) run in processes of their own,
// so the memory measured is the program's alone. Per kind of reply: the time per item, the longest time the
// window ran no timer (held by the work on a reply), and the peak memory over the size the process had just
// before the run (VmHWM, reset before each run, less VmRSS then). Usage: bench_long_value CERT KEY CA
// [--items 20] [--rounds 5] [--reply-bytes 1048576] Prints: long_value items=N reply_bytes=B rounds=R
// plain_item_ms=P long_item_ms=L extra_ms=E
//         plain_held_ms=H long_held_ms=H plain_peak_mb=M long_peak_mb=M
#include "bench/BenchSupport.h"
#include "service/Exchange.h"
#include "standin/StandinServer.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zelvar;

namespace {

QByteArray mobileReply(const QByteArray &city)
{
    return QByteArray(R"({"RESULT":"1","ISP":"中国移动","Province":"广东","City":")") + city + "\"}";
}

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
double statusMb(const std::string &field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stod(line.substr(field.size() + 1)) / 1024.0;
    return -1;
}

// Starts VmHWM again from the present size; false when the kernel does not offer it.
bool resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

// A stand-in in a child process that answers path with answer until this process ends. Forked
// before this process has any thread or Qt object. Port 0 when it did not start.
struct ChildStandin {
    pid_t pid = -1;
    quint16 port = 0;
};

ChildStandin forkStandin(const char *cert, const char *key, const QString &path, const QByteArray &answer)
{
    int ports[2];
    if (::pipe(ports) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ports[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        int argc = 1;
        char name[] = "bench_long_value-standin";
        char *argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        standin::StandinOptions options;
        options.certFile = QString::fromLocal8Bit(cert);
        options.keyFile = QString::fromLocal8Bit(key);
        standin::StandinServer server(options);
        quint16 port = server.start() ? server.port() : 0;
        server.setAnswer(path, answer);
        (void)!::write(ports[1], &port, sizeof port);
        ::close(ports[1]);
        for (;;)
            ::pause(); // the server answers on its own thread until the parent ends us
    }
    ::close(ports[1]);
    ChildStandin child{pid, 0};
    if (pid < 0 || ::read(ports[0], &child.port, sizeof child.port) != sizeof child.port)
        child.port = 0;
    ::close(ports[0]);
    return child;
}

void endStandin(const ChildStandin &child)
{
    if (child.pid > 0) {
        ::kill(child.pid, SIGTERM);
        ::waitpid(child.pid, nullptr, 0);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bench::Arguments args(argc, argv);
    const QStringList pos = args.positional();
    if (pos.size() != 3) {
        std::fprintf(stderr,
                     "usage: bench_long_value CERT KEY CA [--items N] [--rounds R] [--reply-bytes B]\n");
        return 2;
    }
    const int items = int(args.number("items", 20));
    const int rounds = int(args.number("rounds", 5));
    const int replyBytes = int(args.number("reply-bytes", 1 << 20)); // the exchange's cap

    const QString path = QStringLiteral("/pcbatch/query_mob.php");
    // The same shape both times; ASCII, so the value's bytes are its length.
    const QByteArray plain = mobileReply("广州");
    const qsizetype frame = mobileReply(QByteArray()).size();
    const QByteArray long_ = mobileReply(QByteArray(std::max<qsizetype>(0, replyBytes - frame), 'x'));
    const QByteArray cert = pos[0].toLocal8Bit(), key = pos[1].toLocal8Bit();
    const ChildStandin plainStandin = forkStandin(cert.constData(), key.constData(), path, plain);
    const ChildStandin longStandin = forkStandin(cert.constData(), key.constData(), path, long_);
    if (!plainStandin.port || !longStandin.port) {
        std::fprintf(stderr, "bench_long_value: a stand-in did not start\n");
        endStandin(plainStandin);
        endStandin(longStandin);
        return 2;
    }
    const auto ends = qScopeGuard([&] {
        endStandin(plainStandin);
        endStandin(longStandin);
    });

    QApplication app(argc, argv);
    const auto origin = [](quint16 port) { return QStringLiteral("https://localhost:%1").arg(port); };
    bench::useService(origin(plainStandin.port), pos[2]);
    const QString refused = bench::signIn(bench::kBenchMobile, bench::kBenchPassword);
    if (!refused.isEmpty()) {
        std::fprintf(stderr, "bench_long_value: sign-in refused: %s\n", qPrintable(refused));
        return 1;
    }
    // The fixed answers do not look at the session; the cookies go to both alike.
    const auto use = [&](quint16 port) {
        ExchangeSettings settings = exchangeSettings();
        settings.serviceOrigin = origin(port);
        setExchangeSettings(settings);
    };

    QTemporaryDir temp;

    frmquery window;
    window.show();
    auto *list = window.findChild<QListWidget *>(QStringLiteral("List1"));
    auto *result = window.findChild<QLineEdit *>(QStringLiteral("Text4"));
    auto *pause = window.findChild<QLineEdit *>(QStringLiteral("Text5"));
    auto *start = window.findChild<QPushButton *>(QStringLiteral("Command5"));
    window.findChild<QRadioButton *>(QStringLiteral("Option2"))->setChecked(true);
    pause->setText(QStringLiteral("10")); // the least the window allows, the same on both sides
    QStringList numbers;
    for (int i = 0; i < items; ++i)
        numbers << bench::benchMobile(i);
    list->addItems(numbers);

    QStringList messages;
    setMessageRecorder([&](const MessageCall &call) { messages << call.text; });
    // A timer due at every pass of the event loop: the longest gap between its ticks is the
    // longest time the window was held.
    QTimer tick;
    tick.setInterval(0);
    qint64 lastTick = 0;
    double longestGapMs = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = bench::monotonicNs();
        if (lastTick)
            longestGapMs = std::max(longestGapMs, double(now - lastTick) / 1e6);
        lastTick = now;
    });

    struct Run {
        double itemMs = -1;
        double heldMs = 0;
        double peakMb = -1;
    };
    // One run of all items with the given answer.
    auto run = [&](quint16 port, const QString &file) {
        use(port);
        result->setText(QDir(temp.path()).filePath(file));
        QFile::remove(result->text()); // no question about going on, the same work each round
        messages.clear();
        Run measured;
        const bool peakKnown = resetPeak();
        const double idleMb = statusMb("VmRSS");
        lastTick = 0;
        longestGapMs = 0;
        tick.start();
        const qint64 t0 = bench::monotonicNs();
        start->click();
        const qint64 t1 = bench::monotonicNs();
        tick.stop();
        if (messages != QStringList{QStringLiteral("本次批量查询结束")})
            return measured;
        measured.itemMs = double(t1 - t0) / 1e6 / items;
        measured.heldMs = longestGapMs;
        if (peakKnown && idleMb >= 0)
            measured.peakMb = statusMb("VmHWM") - idleMb;
        return measured;
    };

    std::vector<double> plainMs, longMs, plainHeld, longHeld, plainPeak, longPeak;
    for (int r = 0; r < rounds; ++r) {
        const Run p = run(plainStandin.port, QStringLiteral("plain.txt"));
        const Run l = run(longStandin.port, QStringLiteral("long.txt"));
        if (p.itemMs < 0 || l.itemMs < 0) {
            std::fprintf(stderr, "bench_long_value: a run did not end: %s\n",
                         qPrintable(messages.join(QLatin1String(" | "))));
            return 1;
        }
        plainMs.push_back(p.itemMs);
        longMs.push_back(l.itemMs);
        plainHeld.push_back(p.heldMs);
        longHeld.push_back(l.heldMs);
        plainPeak.push_back(p.peakMb);
        longPeak.push_back(l.peakMb);
    }
    const double p = bench::median(plainMs), l = bench::median(longMs);
    // The worst round for what is held and the memory: a limit holds for every round.
    const auto worst = [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("long_value items=%d reply_bytes=%d rounds=%d plain_item_ms=%.2f long_item_ms=%.2f "
                "extra_ms=%.2f plain_held_ms=%.2f long_held_ms=%.2f plain_peak_mb=%.1f "
                "long_peak_mb=%.1f\n",
                items, int(long_.size()), rounds, p, l, l - p, worst(plainHeld), worst(longHeld),
                worst(plainPeak), worst(longPeak));
    setMessageRecorder({});
    return 0;
}
