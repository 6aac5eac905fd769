// The whole batch through the real query window on the offscreen platform, against a stand-in
// running as a process of its own; also the child process that the crash test kills.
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
// Prints: batch items=N pause=P total_ms=T first_beyond_us=F last_beyond_us=L ... peak_rss_mb=R
// Exit status: 0 when the run ended with its end message after N items, 1 otherwise.
#include "bench/BenchSupport.h"
#include "window/CloseOnSignals.h"
#include "window/FileDialog.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <QTimer>
#include <cstdio>
#include <vector>

using namespace zelvar;

namespace {

const QString kEndMessage = QStringLiteral("本次批量查询结束");

// Mean time per item beyond the pause over the item intervals [from, to).
template <class T>
T *named(QWidget &window, const char *name)
{
    return window.findChild<T *>(QString::fromLatin1(name));
}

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
    setMessageRecorder([&](const MessageCall &call) {
        if (call.text == kEndMessage && endStamp == 0)
            endStamp = bench::monotonicNs();
        messages << call.text;
    });
    setFileDialogShower([&](const FileDialogRequest &request) { return request.save ? resultFile : itemFile; });
    const bool answerYes = args.value("answer", QStringLiteral("no")) == u"yes";
    setQuestionAnswerer([answerYes](const QString &text) {
        std::printf("question: %s\n", qPrintable(text));
        std::fflush(stdout);
        return answerYes;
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

    // One time stamp per logged line: the log gets each item's line right after the file does.
    // Recording costs a clock read per item, nothing the run would notice.
    std::vector<qint64> stamps;
    stamps.reserve(size_t(items) + 1);
    QObject::connect(ui.Text1, &QPlainTextEdit::textChanged, [&] {
        const QTextDocument *log = ui.Text1->document();
        const int lines = log->isEmpty() ? 0 : log->blockCount();
        if (lines > int(stamps.size()))
            stamps.push_back(bench::monotonicNs());
    });

    qint64 clickStamp = 0;
    QTimer::singleShot(0, &app, [&] {
        clickStamp = bench::monotonicNs();
        ui.Command5->click(); // returns when the run has ended
        QApplication::quit();
    });
    QApplication::exec();

    const bool ended = endStamp != 0 && int(stamps.size()) == items && ui.Command5->isEnabled();
    const size_t n = stamps.size();
    const size_t span = std::min<size_t>(1000, n / 2);
    const double first = beyondPauseUs(stamps, 1, 1 + span, pauseMs);
    const double last = beyondPauseUs(stamps, n - span, n, pauseMs);
    const double totalMs = double((endStamp ? endStamp : bench::monotonicNs()) - clickStamp) / 1e6;
    std::printf("batch items=%d pause=%d total_ms=%.1f first_beyond_us=%.1f last_beyond_us=%.1f "
                "ratio=%.3f first_item_ms=%.3f peak_rss_mb=%.1f lines=%zu ended=%d\n",
                items, pauseMs, totalMs, first, last, last / first,
                n ? double(stamps[0] - clickStamp) / 1e6 : -1.0, bench::peakRssMb(), n, ended ? 1 : 0);
    if (!ended)
        std::fprintf(stderr, "bench_batch: run did not end normally; messages: %s\n",
                     qPrintable(messages.join(QLatin1String(" | "))));
    setMessageRecorder({});
    setFileDialogShower({});
    setQuestionAnswerer({});
    return ended ? 0 : 1;
}
