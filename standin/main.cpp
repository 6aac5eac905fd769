// zelvar-standin: the stand-in lookup service as a program of its own, for the demo.
#include "standin/StandinServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A signal handler is passed no context, so both ends live at file scope. onSignal writes to [1]
// and main's notifier watches [0]. They stay -1 until main creates the pair, which has to happen
// before the handlers are installed.
int s_signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: the event loop picks the byte up and quits.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(s_signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelvar-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in HTTPS lookup service on loopback."));
    parser.addHelpOption();
    const QCommandLineOption cert(QStringLiteral("cert"), QStringLiteral("PEM server certificate."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("PEM private key."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port to listen on (default 8443)."),
                                  QStringLiteral("N"), QStringLiteral("8443"));
    const QCommandLineOption accounts(
        QStringLiteral("accounts"), QStringLiteral("Accounts file (tab-separated)."), QStringLiteral("FILE"));
    const QCommandLineOption closeDelimited(
        QStringLiteral("close-delimited"),
        QStringLiteral("Answer without Content-Length: each reply ends with the connection's close."));
    parser.addOptions({cert, key, port, accounts, closeDelimited});
    parser.process(app);

    bool portOk = false;
    const uint portNumber = parser.value(port).toUInt(&portOk);
    if (!parser.isSet(cert) || !parser.isSet(key) || !portOk || portNumber > 65535) {
        std::fprintf(stderr, "usage: zelvar-standin --cert FILE --key FILE [--port N] [--accounts FILE] "
                             "[--close-delimited]\n");
        return 2;
    }

    zelvar::standin::StandinOptions options;
    options.certFile = parser.value(cert);
    options.keyFile = parser.value(key);
    options.accountsFile = parser.value(accounts);
    options.port = quint16(portNumber);
    options.closeDelimited = parser.isSet(closeDelimited);

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s_signalPipe) != 0) {
        std::perror("zelvar-standin: socketpair");
        return 1;
    }
    QSocketNotifier notifier(s_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    zelvar::standin::StandinServer server(options);
    if (!server.start())
        return 1;
    std::printf("zelvar-standin listening on %s\n", qPrintable(server.origin()));
    std::fflush(stdout);

    const int rc = app.exec();
    server.stop();
    return rc;
}
