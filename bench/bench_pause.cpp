// The pause: how far WaitMs overshoots 10, 50 and 1,000 ms, and the CPU a 1,000 ms pause uses.
// Usage: bench_pause [--reps10 300] [--reps50 100] [--reps1000 8] [--lengths MS:REPS,...]
//   --lengths replaces the three lengths (for looking into how overshoot grows with length).
// Prints one "pause ms=M ..." line per length and "pause_cpu ms=1000 cpu_ms=C" (median per pause).
#include "bench/BenchSupport.h"
#include "lookup/Pacing.h"
#include "window/frmquery.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <vector>

using namespace zelvar;

namespace {

struct Lengths {
    int ms;
    int reps;
};

void measure(const Lengths &length)
{
    WaitMs(length.ms); // the first one pays for lazy set-up
    std::vector<double> overshootUs;
    std::vector<double> cpuMs;
    for (int i = 0; i < length.reps; ++i) {
        const double cpuBefore = bench::cpuMs();
        const qint64 start = bench::monotonicNs();
        WaitMs(length.ms);
        const qint64 elapsed = bench::monotonicNs() - start;
        cpuMs.push_back(bench::cpuMs() - cpuBefore);
        overshootUs.push_back(double(elapsed) / 1e3 - length.ms * 1e3);
    }
    std::printf("pause ms=%d n=%d median_over_us=%.1f p99_over_us=%.1f min_over_us=%.1f max_over_us=%.1f\n",
                length.ms, length.reps, bench::median(overshootUs), bench::percentile(overshootUs, 99),
                bench::percentile(overshootUs, 0.0001), bench::percentile(overshootUs, 100));
    if (length.ms == 1000)
        std::printf("pause_cpu ms=1000 n=%d cpu_ms=%.3f\n", length.reps, bench::median(cpuMs));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bench::Arguments args(argc, argv);
    std::vector<Lengths> lengths = {
        {10, int(args.number("reps10", 300))},
        {50, int(args.number("reps50", 100))},
        {1000, int(args.number("reps1000", 8))},
    };
    if (const QString custom = args.value("lengths"); !custom.isEmpty()) {
        lengths.clear();
        for (const QString &pair : custom.split(u',')) {
            const QStringList parts = pair.split(u':');
            lengths.push_back({parts.value(0).toInt(), parts.value(1, QStringLiteral("5")).toInt()});
        }
    }

    // The pauses run with the query window open, as in a batch.
    frmquery window;
    window.show();
    QTimer::singleShot(0, &app, [&] {
        for (const Lengths &length : lengths)
            measure(length);
        QApplication::quit();
    });
    return QApplication::exec();
}
