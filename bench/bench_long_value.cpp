// What a reply at the size cap (one very long value) costs a batch item, beside a plain reply:
// both through the real query window against one in-process stand-in, interleaved round by
// round. Per kind of reply: the time per item, the longest time the window ran no timer (held
// by the work on a reply), and the peak memory over the size the process had just before the
// run (VmHWM, reset before each run, less VmRSS then).
// Usage: bench_long_value CERT KEY CA [--items 20] [--rounds 5] [--reply-bytes 1048576]
// Prints: long_value items=N reply_bytes=B rounds=R plain_item_ms=P long_item_ms=L extra_ms=E
//         plain_held_ms=H long_held_ms=H plain_peak_mb=M long_peak_mb=M
#include "bench/BenchSupport.h"
#include "standin/StandinServer.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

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

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bench::Arguments args(argc, argv);
    const QStringList pos = args.positional();
    if (pos.size() != 3) {
        std::fprintf(stderr,
                     "usage: bench_long_value CERT KEY CA [--items N] [--rounds R] [--value-bytes B]\n");
        return 2;
    }
    const int items = int(args.number("items", 20));
    const int rounds = int(args.number("rounds", 5));
    const int replyBytes = int(args.number("reply-bytes", 1 << 20)); // the exchange's cap

    standin::StandinOptions options;
    options.certFile = pos[0];
    options.keyFile = pos[1];
    standin::StandinServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "bench_long_value: the stand-in did not start\n");
        return 2;
    }
    bench::useService(server.origin(), pos[2]);
    const QString refused = bench::signIn(bench::kBenchMobile, bench::kBenchPassword);
    if (!refused.isEmpty()) {
        std::fprintf(stderr, "bench_long_value: sign-in refused: %s\n", qPrintable(refused));
        return 1;
    }

    QTemporaryDir temp;
    const QString path = QStringLiteral("/pcbatch/query_mob.php");
    // The same shape both times; ASCII, so the value's bytes are its length.
    const QByteArray plain = mobileReply("广州");
    const qsizetype frame = mobileReply(QByteArray()).size();
    const QByteArray long_ = mobileReply(QByteArray(std::max<qsizetype>(0, replyBytes - frame), 'x'));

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
    auto run = [&](const QByteArray &answer, const QString &file) {
        server.setAnswer(path, answer);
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
        const Run p = run(plain, QStringLiteral("plain.txt"));
        const Run l = run(long_, QStringLiteral("long.txt"));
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
