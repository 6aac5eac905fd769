// A result file exported to an Excel workbook through the real query window (Command7): the
// time from the click to the message, the longest stretch in which the window's event loop did
// not turn meanwhile (a precise timer ticks every --tick-ms on it), and the memory the export
// took beyond what the window had just before. Run it in a process of its own per measurement.
// Usage: bench_export [--lines 32767] [--tick-ms 1] [--dir DIR]
// Prints: export lines=N bytes=B ms=T longest_still_ms=G ticks=K rss_before_mb=R peak_extra_mb=P
#include "bench/BenchSupport.h"
#include "window/FileDialog.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace zelvar;

namespace {

// Mostly bank-card lines, the longest a run writes (ten columns), with failures and the other
// kinds among them: every sheet of the workbook gets rows.
QByteArray resultLine(qint64 i)
{
    const QByteArray n = QByteArray::number(i);
    switch (i % 10) {
    case 6:
        return "62220202" + n.rightJustified(11, '0') + "-银行卡识别失败";
    case 7:
        return "138" + n.rightJustified(8, '0') + "-中国移动-广东-深圳";
    case 8:
        return "10." + QByteArray::number(i / 65536 % 256) + "." + QByteArray::number(i / 256 % 256) + "." +
               QByteArray::number(i % 256) + "-电信-北京-北京-朝阳";
    case 9:
        return QByteArray::number(110101 + i % 800000).rightJustified(6, '0') + "-北京市东城区";
    default:
        return "62220202" + n.rightJustified(11, '0') +
               "-中国工商银行-借记卡-北京-北京-Luhn校验:通过-转账开户行:中国工商银行股份有限公司北京西单支行"
               "-转账联行号(现代支付行号):1021000" +
               n.right(5).rightJustified(5, '0');
    }
}

bool writeResults(const QString &path, qint64 lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block;
    for (qint64 i = 0; i < lines; ++i)
        block += resultLine(i) + "\r\n";
    return file.write(block) == block.size() && file.flush();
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

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bench::Arguments args(argc, argv);
    const qint64 lines = args.number("lines", 32767);
    const int tickMs = int(args.number("tick-ms", 1));
    QTemporaryDir temp(args.value("dir", QDir::tempPath()) + QStringLiteral("/zelvar-export-bench-XXXXXX"));
    const QString resultFile = QDir(temp.path()).filePath(QStringLiteral("查询结果.txt"));
    const QString workbook = QDir(temp.path()).filePath(QStringLiteral("查询结果.xlsx"));
    if (!temp.isValid() || !writeResults(resultFile, lines)) {
        std::fprintf(stderr, "bench_export: cannot write the result file\n");
        return 2;
    }

    QString message;
    std::vector<qint64> stamps;
    stamps.reserve(100000);
    QEventLoop done;
    setMessageRecorder([&](const MessageCall &call) {
        message = call.text;
        stamps.push_back(bench::monotonicNs()); // the export's end
        done.quit();
    });
    setFileDialogShower([&](const FileDialogRequest &) { return workbook; });

    frmquery window;
    window.findChild<QLineEdit *>(QStringLiteral("Text4"))->setText(resultFile);
    window.show();
    settle(300); // the first paint is no part of the export
    auto *button = window.findChild<QPushButton *>(QStringLiteral("Command7"));

    const double before = statusMb("VmRSS");
    const bool peakReset = resetPeak();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(tickMs);
    QObject::connect(&ticker, &QTimer::timeout, [&] { stamps.push_back(bench::monotonicNs()); });
    ticker.start();
    const qint64 start = bench::monotonicNs();
    stamps.push_back(start);
    // Posted, so the click comes from the event loop as a user's does.
    QTimer::singleShot(0, button, &QPushButton::click);
    done.exec();
    ticker.stop();
    const qint64 end = stamps.back();
    const double peak = statusMb("VmHWM");

    double longest = 0;
    for (size_t i = 1; i < stamps.size(); ++i)
        longest = std::max(longest, double(stamps[i] - stamps[i - 1]) / 1e6);
    const QString expected =
        QStringLiteral("已导出 ") + QString::number(lines) + QStringLiteral(" 行到：") + workbook;
    if (message != expected || !QFileInfo(workbook).isFile() || !peakReset) {
        std::fprintf(stderr, "bench_export: %s (peak %s)\n", qPrintable(message),
                     peakReset ? "reset" : "not reset by the kernel");
        return 1;
    }
    std::printf("export lines=%lld bytes=%lld ms=%.1f longest_still_ms=%.2f ticks=%d rss_before_mb=%.1f "
                "peak_extra_mb=%.1f workbook_bytes=%lld\n",
                static_cast<long long>(lines), static_cast<long long>(QFileInfo(resultFile).size()),
                double(end - start) / 1e6, longest, int(stamps.size()) - 2, before, peak - before,
                static_cast<long long>(QFileInfo(workbook).size()));
    setFileDialogShower({});
    setMessageRecorder({});
    return 0;
}
