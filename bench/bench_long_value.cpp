// What a reply holding one very long value costs a batch item, beside a plain reply: both
// through the real query window against one in-process stand-in, interleaved round by round.
// Usage: bench_long_value CERT KEY CA [--items 20] [--rounds 5] [--value-bytes 1048576]
// Prints: long_value items=N value_bytes=B rounds=R plain_item_ms=P long_item_ms=L extra_ms=E
#include "bench/BenchSupport.h"
#include "standin/StandinServer.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

using namespace zelvar;

namespace {

QByteArray mobileReply(const QString &city)
{
    return (QStringLiteral(R"({"RESULT":"1","ISP":"中国移动","Province":"广东","City":")") + city +
            QStringLiteral("\"}"))
        .toUtf8();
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
    const int valueBytes = int(args.number("value-bytes", 1 << 20));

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
    const QByteArray plain = mobileReply(QStringLiteral("广州"));
    const QByteArray long_ = mobileReply(QString(valueBytes, u'x'));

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
    // One run of all items with the given answer; milliseconds per item.
    auto run = [&](const QByteArray &answer, const QString &file) {
        server.setAnswer(path, answer);
        result->setText(QDir(temp.path()).filePath(file));
        messages.clear();
        const qint64 t0 = bench::monotonicNs();
        start->click();
        const qint64 t1 = bench::monotonicNs();
        if (messages != QStringList{QStringLiteral("本次批量查询结束")})
            return -1.0;
        return double(t1 - t0) / 1e6 / items;
    };

    std::vector<double> plainMs, longMs;
    for (int r = 0; r < rounds; ++r) {
        plainMs.push_back(run(plain, QStringLiteral("plain.txt")));
        longMs.push_back(run(long_, QStringLiteral("long.txt")));
        if (plainMs.back() < 0 || longMs.back() < 0) {
            std::fprintf(stderr, "bench_long_value: a run did not end: %s\n",
                         qPrintable(messages.join(QLatin1String(" | "))));
            return 1;
        }
    }
    const double p = bench::median(plainMs), l = bench::median(longMs);
    std::printf("long_value items=%d value_bytes=%d rounds=%d plain_item_ms=%.2f long_item_ms=%.2f "
                "extra_ms=%.2f\n",
                items, valueBytes, rounds, p, l, l - p);
    setMessageRecorder({});
    return 0;
}
