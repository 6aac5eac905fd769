// Import of a long item file into List1 through the real Command3_Click, the open dialog
// answering at once: the time from the file chosen to the list settled, that is laid out and
// painted with nothing left for the event loop to do.
// Usage: bench_import [--lines 32767] [--reps 7]
// Prints: import lines=N reps=R median_ms=M min_ms=A max_ms=B filled_ms=F
//   filled_ms: the median time to the list filled and counted (the save dialog asked for)
#include "bench/BenchSupport.h"
#include "window/FileDialog.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <vector>

using namespace zelvar;

namespace {

// Notes the time of the last paint of the widget it watches.
class PaintClock : public QObject {
public:
    qint64 lastPaint = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            lastPaint = bench::monotonicNs();
        return QObject::eventFilter(watched, event);
    }
};

// Counts every event Qt delivers, to any object but the one it names.
class EventCounter : public QObject {
public:
    explicit EventCounter(QObject *ignored) : m_ignored(ignored) {}
    qint64 count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_ignored)
            ++count;
        return QObject::eventFilter(watched, event);
    }

private:
    QObject *m_ignored;
};

// Runs the event loop until it has nothing left to do: a zero-time timer fires once the
// pending events are handled, so when one fires and no other event was delivered since the
// one before, every posted event (the list's delayed layout, the update requests, the paints)
// has been handled. Returns the clock at that moment.
qint64 settle()
{
    QEventLoop loop;
    QTimer timer;
    EventCounter counter(&timer); // the timer's own ticks do not count
    QCoreApplication::instance()->installEventFilter(&counter);
    qint64 seen = -1;
    qint64 settled = 0;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (counter.count == seen) {
            settled = bench::monotonicNs();
            loop.quit();
        }
        seen = counter.count;
    });
    timer.start();
    loop.exec();
    QCoreApplication::instance()->removeEventFilter(&counter);
    return settled;
}

} // namespace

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
    setFileDialogShower([&](const FileDialogRequest &request) {
        if (request.save) {
            filled = bench::monotonicNs();
            return resultFile;
        }
        chosen = bench::monotonicNs();
        return itemFile;
    });

    std::vector<double> ms;
    std::vector<double> filledMs;
    for (int r = 0; r < reps; ++r) {
        frmquery window; // a fresh window each time, as after start-up
        window.show();
        settle();
        auto *list = window.findChild<QListWidget *>(QStringLiteral("List1"));
        PaintClock paints;
        list->viewport()->installEventFilter(&paints);
        chosen = filled = 0;
        window.Command3_Click();
        const qint64 settled = settle();
        if (list->count() != lines || filled == 0 || paints.lastPaint < filled) {
            std::fprintf(stderr, "bench_import: list holds %d of %d items, painted after the import: %s\n",
                         list->count(), lines, paints.lastPaint >= filled ? "yes" : "no");
            return 1;
        }
        ms.push_back(double(settled - chosen) / 1e6);
        filledMs.push_back(double(filled - chosen) / 1e6);
        list->viewport()->removeEventFilter(&paints);
    }
    std::printf("import lines=%d reps=%d median_ms=%.3f min_ms=%.3f max_ms=%.3f filled_ms=%.3f\n", lines,
                reps, bench::median(ms), bench::percentile(ms, 0.0001), bench::percentile(ms, 100),
                bench::median(filledMs));
    setFileDialogShower({});
    setMessageRecorder({});
    return 0;
}
