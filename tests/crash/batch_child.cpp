// The child process of the crash and resume tests: a batch through the real query window, in a
// process of its own that the test can kill in the middle of the run.
//
// Usage: zelvar_batch_child ORIGIN CA_FILE ITEM_FILE RESULT_FILE PAUSE_MS
//                           [--mobile M] [--password P] [--answer yes|no|cancel]
//   Signs in (the stand-in's bench account unless told otherwise), imports ITEM_FILE through the
//   real import with the file dialogs answering ITEM_FILE and RESULT_FILE, sets the pause,
//   clicks Command5 and waits for the run to end. RESULT_FILE is appended to, never truncated.
//   A question whether to go on where an earlier run stopped is answered as --answer says (no
//   unless told; cancel is the box's Esc) and printed as "question: TEXT"; every message box is
//   printed as "message: TEXT".
// Exit status: 0 when the run ended with its end message, 1 otherwise, 2 on bad arguments.
#include "service/Exchange.h"
#include "window/CloseOnSignals.h"
#include "window/FileDialog.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstdio>

using namespace zelvar;

namespace {

// The value after "--name", or the fallback.
QString option(const QStringList &arguments, const QString &name, const QString &fallback)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--") + name);
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : fallback;
}

template <class T> T *named(QWidget &window, const char *name)
{
    return window.findChild<T *>(QString::fromLatin1(name));
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvar"));
    closeWindowsOnSignals(); // as the program does
    const QStringList arguments = QApplication::arguments().mid(1);
    QStringList positional;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i].startsWith(QLatin1String("--")))
            ++i; // and its value
        else
            positional << arguments[i];
    }
    if (positional.size() != 5) {
        std::fprintf(stderr, "usage: zelvar_batch_child ORIGIN CA_FILE ITEM_FILE RESULT_FILE PAUSE_MS "
                             "[--mobile M] [--password P] [--answer yes|no]\n");
        return 2;
    }
    const QString itemFile = positional[2];
    const QString resultFile = positional[3];

    ExchangeSettings settings = ExchangeSettings::compiledDefaults();
    settings.serviceOrigin = positional[0];
    settings.extraCaFile = positional[1];
    setExchangeSettings(settings);
    const QString reply = PostBody(
        serviceUrl(QStringLiteral("/pcbatch/pclogin.php")),
        QStringLiteral("user=") +
            FormEncode(option(arguments, QStringLiteral("mobile"), QStringLiteral("13700137000"))) +
            QStringLiteral("&pass=") +
            FormEncode(option(arguments, QStringLiteral("password"), QStringLiteral("zelvar-bench"))),
        QStringLiteral("utf-8"));
    if (!reply.startsWith(QLatin1String("LoginSuccess|"))) {
        std::fprintf(stderr, "zelvar_batch_child: sign-in refused: %s\n", qPrintable(reply));
        return 1;
    }

    QStringList messages;
    setMessageRecorder([&messages](const MessageCall &call) {
        messages << call.text;
        std::printf("message: %s\n", qPrintable(call.text));
        std::fflush(stdout);
    });
    setFileDialogShower(
        [&](const FileDialogRequest &request) { return request.save ? resultFile : itemFile; });
    const QString answerText = option(arguments, QStringLiteral("answer"), QStringLiteral("no"));
    const Answer answer = answerText == u"yes"      ? Answer::Yes
                          : answerText == u"cancel" ? Answer::Cancelled
                                                    : Answer::No;
    setQuestionAnswerer([answer](const QString &text) {
        if (text == kAppendQuestion)
            return Answer::Yes; // the results go on in the same file, as a second run's do
        std::printf("question: %s\n", qPrintable(text));
        std::fflush(stdout);
        return answer;
    });

    frmquery window;
    window.show();
    window.Command3_Click(); // the real import; its kind detection picks the option
    if (named<QListWidget>(window, "List1")->count() == 0 ||
        named<QLineEdit>(window, "Text4")->text() != resultFile) {
        std::fprintf(stderr, "zelvar_batch_child: the import failed; messages: %s\n",
                     qPrintable(messages.join(QLatin1String(" | "))));
        return 1;
    }
    bool chosen = false;
    for (const char *name : {"Option1", "Option2", "Option3", "Option4"})
        chosen = chosen || named<QRadioButton>(window, name)->isChecked();
    if (!chosen)
        named<QRadioButton>(window, "Option2")->setChecked(true);
    named<QLineEdit>(window, "Text5")->setText(positional[4]);

    QTimer::singleShot(0, &app, [&] {
        named<QPushButton>(window, "Command5")->click(); // returns when the run has ended
        QApplication::quit();
    });
    QApplication::exec();

    const bool ended = messages.contains(QStringLiteral("本次批量查询结束"));
    if (!ended)
        std::fprintf(stderr, "zelvar_batch_child: the run did not end; messages: %s\n",
                     qPrintable(messages.join(QLatin1String(" | "))));
    setMessageRecorder({});
    setFileDialogShower({});
    setQuestionAnswerer({});
    return ended ? 0 : 1;
}
