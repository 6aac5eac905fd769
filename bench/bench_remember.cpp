// Remembers a sign-in as the sign-in window does when its box is ticked: the number in login.zlv
// in the given folder, the password in the desktop's secret store. The start-up benchmark runs a
// copy of the program from that folder, under a private Secret Service, so that its first frame
// comes with a remembered sign-in to read.
// Usage: bench_remember FOLDER [--mobile M --password P]
// Exit status: 0 when the file was written and the store gave the password back.
#include "bench/BenchSupport.h"
#include "signin/RememberedLogin.h"

#include <QCoreApplication>
#include <cstdio>

using namespace zelvar;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Zelvar"));
    const bench::Arguments args(argc, argv);
    if (args.positional().size() != 1) {
        std::fprintf(stderr, "usage: bench_remember FOLDER [--mobile M --password P]\n");
        return 2;
    }
    const QString mobile = args.value("mobile", bench::kBenchMobile);
    const QString password = args.value("password", bench::kBenchPassword);
    setRememberedLoginFolderForTests(args.positional().front());
    SaveLogin(mobile, password, true);
    const std::optional<RememberedLogin> back = LoadLogin();
    if (!back || back->mobile != mobile || back->password != password) {
        std::fprintf(stderr,
                     "bench_remember: the sign-in was not remembered in %s (is a Secret "
                     "Service running?)\n",
                     qPrintable(rememberedLoginPath()));
        return 1;
    }
    std::printf("remembered path=%s\n", qPrintable(rememberedLoginPath()));
    return 0;
}
