// The GUI thread while a slow reply is awaited: the longest stretch in which it ran no timer.
// Usage: bench_responsive --cert PEM --key KEY --ca PEM [--delay-ms 2500] [--tick-ms 1]
//   Starts a stand-in of its own in this process (on a thread of its own) whose next lookup
//   answers after --delay-ms, and a precise --tick-ms timer on the GUI thread; then awaits one
//   such reply three ways, each its own slow request:
//     postbody   PostBody itself
//     single     a single query through the real query window (Command4)
//     blocking   curl_easy_perform on the GUI thread with the same request (how it was before)
// Prints per way: responsive way=W wait_ms=T longest_gap_ms=G ticks=N
#include "bench/BenchSupport.h"
#include "service/Exchange.h"
#include "signin/SignIn.h"
#include "standin/StandinServer.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <curl/curl.h>
#include <functional>
#include <vector>

using namespace zelvar;

namespace {

const QString kMobPath = QStringLiteral("/pcbatch/query_mob.php");

struct Gaps {
    double waitMs = 0;
    double longestGapMs = 0;
    int ticks = 0;
};

// Runs `wait` with the ticking timer; the stretches between the start, every tick and the end.
Gaps measure(int tickMs, const std::function<void()> &wait)
{
    std::vector<qint64> stamps;
    stamps.reserve(100000);
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(tickMs);
    QObject::connect(&ticker, &QTimer::timeout, [&] { stamps.push_back(bench::monotonicNs()); });
    ticker.start();
    const qint64 start = bench::monotonicNs();
    stamps.push_back(start);
    wait();
    const qint64 end = bench::monotonicNs();
    stamps.push_back(end);
    ticker.stop();
    Gaps g;
    g.waitMs = double(end - start) / 1e6;
    g.ticks = int(stamps.size()) - 2;
    for (size_t i = 1; i < stamps.size(); ++i)
        g.longestGapMs = std::max(g.longestGapMs, double(stamps[i] - stamps[i - 1]) / 1e6);
    return g;
}

size_t discard(char *, size_t size, size_t count, void *)
{
    return size * count;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvar"));
    const bench::Arguments args(argc, argv);
    const QString ca = args.value("ca");
    const int delayMs = int(args.number("delay-ms", 2500));
    const int tickMs = int(args.number("tick-ms", 1));
    standin::StandinOptions options;
    options.certFile = args.value("cert");
    options.keyFile = args.value("key");
    if (ca.isEmpty() || options.certFile.isEmpty() || options.keyFile.isEmpty()) {
        std::fprintf(stderr,
                     "usage: bench_responsive --cert PEM --key KEY --ca PEM [--delay-ms N] [--tick-ms N]\n");
        return 2;
    }
    standin::StandinServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "bench_responsive: the stand-in did not start\n");
        return 1;
    }
    bench::useService(server.origin(), ca);
    const QString refused = bench::signIn(bench::kBenchMobile, bench::kBenchPassword);
    if (!refused.isEmpty()) {
        std::fprintf(stderr, "bench_responsive: sign-in refused: %s\n", qPrintable(refused));
        return 1;
    }
    setMessageRecorder([](const MessageCall &) {});

    auto slowNext = [&] {
        standin::Fault slow;
        slow.kind = standin::Fault::Kind::Delay;
        slow.delayMs = delayMs;
        slow.path = kMobPath;
        slow.count = 1;
        server.setFault(slow);
    };
    const QString url = serviceUrl(kMobPath);
    const QString body = QStringLiteral("mob=") + FormEncode(bench::benchMobile(0));
    bool allAnswered = true;
    // Called with the figures first measured: the answer is only there afterwards.
    auto report = [&](const char *way, const Gaps &g, bool answered) {
        allAnswered &= answered;
        std::printf("responsive way=%s wait_ms=%.1f longest_gap_ms=%.2f ticks=%d answered=%d\n", way,
                    g.waitMs, g.longestGapMs, g.ticks, answered ? 1 : 0);
    };

    // PostBody itself.
    slowNext();
    QString reply;
    const Gaps direct = measure(tickMs, [&] { reply = PostBody(url, body, QStringLiteral("utf-8")); });
    report("postbody", direct, reply.contains(QLatin1String("\"RESULT\"")));

    // A single query through the real window.
    frmquery *window = openQueryWindow(QStringLiteral("bench"), QStringLiteral("1"));
    auto *input = window->findChild<QLineEdit *>(QStringLiteral("Text2"));
    auto *result = window->findChild<QPlainTextEdit *>(QStringLiteral("Text6"));
    auto *button = window->findChild<QPushButton *>(QStringLiteral("Command4"));
    input->setText(bench::benchMobile(0));
    // Its first paint is done before the clock starts: it is no part of waiting for a reply.
    QTimer settle;
    settle.setSingleShot(true);
    QEventLoop settled;
    QObject::connect(&settle, &QTimer::timeout, &settled, &QEventLoop::quit);
    settle.start(300);
    settled.exec();
    slowNext();
    const Gaps single = measure(tickMs, [&] { button->click(); });
    report("single", single, result->toPlainText().startsWith(bench::benchMobile(0)));
    delete window;

    // The same request on the GUI thread with curl_easy_perform, for comparison.
    slowNext();
    CURL *curl = curl_easy_init();
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray bodyBytes = body.toUtf8();
    const QByteArray caBytes = ca.toLocal8Bit();
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_CAINFO, caBytes.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, bodyBytes.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    CURLcode rc = CURLE_OK;
    const Gaps blocking = measure(tickMs, [&] { rc = curl_easy_perform(curl); });
    report("blocking", blocking, rc == CURLE_OK);
    curl_easy_cleanup(curl);

    setMessageRecorder({});
    server.stop();
    return allAnswered ? 0 : 1;
}
