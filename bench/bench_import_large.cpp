// Import of a very large item file through the real Command3_Click: the time from the file
// chosen to the save dialog asked for, and the process's peak memory. Run it in a process of
// its own per measurement, so the peak is this import's.
// Usage: bench_import_large [--lines 10000000] [--line-bytes 20] [--dir DIR]
// Prints: import_large lines=N bytes=B to_save_dialog_ms=T rss_before_mb=R peak_rss_mb=P kept=K
#include "bench/BenchSupport.h"
#include "window/FileDialog.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <cstdio>

using namespace zelvar;

namespace {

// Lines of mobile numbers padded to `lineBytes` with their CR LF, written in large blocks.
bool writeItems(const QString &path, qint64 lines, int lineBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || lineBytes < 13)
        return false;
    QByteArray block;
    for (qint64 i = 0; i < lines; ++i) {
        QByteArray line = QByteArray::number(13800000000LL + i % 100000000);
        line = line.leftJustified(lineBytes - 2, '0') + "\r\n";
        block += line;
        if (block.size() >= (4 << 20) || i + 1 == lines) {
            if (file.write(block) != block.size())
                return false;
            block.clear();
        }
    }
    return file.flush();
}

double rssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bench::Arguments args(argc, argv);
    const qint64 lines = args.number("lines", 10000000);
    const int lineBytes = int(args.number("line-bytes", 20));
    QTemporaryDir temp(args.value("dir", QDir::tempPath()) + QStringLiteral("/zelvar-import-XXXXXX"));
    const QString itemFile = QDir(temp.path()).filePath(QStringLiteral("items.txt"));
    const QString resultFile = QDir(temp.path()).filePath(QStringLiteral("result.txt"));
    if (!temp.isValid() || !writeItems(itemFile, lines, lineBytes)) {
        std::fprintf(stderr, "bench_import_large: cannot write the item file\n");
        return 2;
    }

    setMessageRecorder([](const MessageCall &) {});
    qint64 chosen = 0;
    qint64 saveAsked = 0;
    setFileDialogShower([&](const FileDialogRequest &request) {
        if (request.save) {
            saveAsked = bench::monotonicNs();
            return resultFile;
        }
        chosen = bench::monotonicNs();
        return itemFile;
    });

    frmquery window;
    window.show();
    QApplication::processEvents();
    const double before = rssMb();
    window.Command3_Click();
    const int kept = window.findChild<QListWidget *>(QStringLiteral("List1"))->count();
    if (saveAsked == 0 || kept != std::min<qint64>(lines, 32767)) {
        std::fprintf(stderr, "bench_import_large: list holds %d items, save dialog %s\n", kept,
                     saveAsked ? "asked" : "never asked");
        return 1;
    }
    std::printf("import_large lines=%lld bytes=%lld to_save_dialog_ms=%.1f rss_before_mb=%.1f "
                "peak_rss_mb=%.1f kept=%d\n",
                static_cast<long long>(lines), static_cast<long long>(QFileInfo(itemFile).size()),
                double(saveAsked - chosen) / 1e6, before, bench::peakRssMb(), kept);
    setFileDialogShower({});
    setMessageRecorder({});
    return 0;
}
