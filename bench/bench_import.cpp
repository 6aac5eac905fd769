// Import of a long item file into List1 through the real Command3_Click, the open dialog
// answering at once: the time from the file chosen to the list filled.
// Usage: bench_import [--lines 32767] [--reps 7] [--dir DIR]
// Prints: import lines=N reps=R median_ms=M min_ms=A max_ms=B
#include "bench/BenchSupport.h"
#include "window/FileDialog.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QApplication>
#include <QListWidget>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

using namespace zelvar;

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bench::Arguments args(argc, argv);
    const int lines = int(args.number("lines", 32767));
    const int reps = int(args.number("reps", 7));
    QTemporaryDir temp;
    const QString itemFile = QDir(temp.path()).filePath(QStringLiteral("items.txt"));
    const QString resultFile = QDir(temp.path()).filePath(QStringLiteral("result.txt"));
    if (!temp.isValid() || !bench::writeMobileItems(itemFile, lines)) {
        std::fprintf(stderr, "bench_import: cannot write the item file\n");
        return 2;
    }

    setMessageRecorder([](const MessageCall &) {});
    qint64 chosen = 0;
    qint64 filled = 0;
    // The open dialog's answer is the moment the file is chosen; the import asks for the
    // result file only once the list is filled and counted.
    setFileDialogShower([&](const FileDialogRequest &request) {
        if (request.save) {
            filled = bench::monotonicNs();
            return resultFile;
        }
        chosen = bench::monotonicNs();
        return itemFile;
    });

    std::vector<double> ms;
    for (int r = 0; r < reps; ++r) {
        frmquery window; // a fresh window each time, as after start-up
        window.show();
        QApplication::processEvents();
        chosen = filled = 0;
        window.Command3_Click();
        const auto *list = window.findChild<QListWidget *>(QStringLiteral("List1"));
        if (!list || list->count() != lines || filled == 0) {
            std::fprintf(stderr, "bench_import: list holds %d of %d items\n", list ? list->count() : -1,
                         lines);
            return 1;
        }
        ms.push_back(double(filled - chosen) / 1e6);
        QApplication::processEvents(); // the list paints before the window goes
    }
    std::printf("import lines=%d reps=%d median_ms=%.3f min_ms=%.3f max_ms=%.3f\n", lines, reps,
                bench::median(ms), bench::percentile(ms, 0.0001), bench::percentile(ms, 100));
    setFileDialogShower({});
    setMessageRecorder({});
    return 0;
}
