// zelvar-user-data: what the program keeps of a user under Windows, written and read back
// through the program's own functions, for scripts/windows/run-tests.sh to check that an
// upgrade keeps it and that the uninstaller keeps or removes it as asked.
//   zelvar-user-data write PROGRAM_FOLDER   remembers a sign-in (login.zlv and the password in
//                                           the Credential Manager), leaves the record of a
//                                           stopped batch and a line in the log
//   zelvar-user-data read PROGRAM_FOLDER    prints what is there, one "name=value" per line
// PROGRAM_FOLDER is where the program is installed: it decides where login.zlv lives.
#include "lookup/BatchStop.h"
#include "service/DiagnosticLog.h"
#include "signin/RememberedLogin.h"
#include "signin/SecretStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>

using namespace zelvar;

namespace {

// The result file the stop record is about: it must exist, or the program drops the record.
QString resultFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
        .filePath(QStringLiteral("zelvar-user-data-result.txt"));
}

void print(const QString &name, const QString &value)
{
    std::printf("%s=%s\n", name.toUtf8().constData(), value.toUtf8().constData());
}

int write()
{
    SaveLogin(QStringLiteral("13800138000"), QStringLiteral("zelvar-demo"), true);
    const QByteArray line = "13800138000-x\r\n";
    QFile result(resultFile());
    if (!result.open(QIODevice::WriteOnly) || result.write(line) != line.size())
        return 1;
    result.close();
    BatchStop stop;
    stop.resultPath = resultFile();
    stop.kind = LookupKind::mob;
    stop.itemCount = 3;
    stop.listDigest = QByteArray(64, 'a');
    stop.doneDigest = QByteArray(64, 'b');
    stop.next = 2;
    stop.anchor = line.size();
    stop.tailDigest = anchorTailDigest(line); // the record knows the bytes before its anchor
    if (!BatchStops().save(stop) || !startDiagnosticLog())
        return 1;
    qCInfo(signInLog) << "user data written for the installer's test";
    stopDiagnosticLog();
    return 0;
}

int read()
{
    const std::optional<RememberedLogin> login = loadLoginFile();
    print(QStringLiteral("login"), login ? login->mobile : QStringLiteral("none"));
    const QString password = readRememberedPassword();
    print(QStringLiteral("password"), password.isEmpty() ? QStringLiteral("none") : password);
    const std::optional<BatchStop> stop = BatchStops().read(resultFile());
    print(QStringLiteral("stop"), stop ? QString::number(stop->next) : QStringLiteral("none"));
    const QString log = QDir(diagnosticLogFolder()).filePath(QStringLiteral("zelvar.log"));
    print(QStringLiteral("log"), QFileInfo(log).isFile() ? QStringLiteral("yes") : QStringLiteral("none"));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The program's own name: its per-user folders follow from it.
    QCoreApplication::setApplicationName(QStringLiteral("Zelvar"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: zelvar-user-data write|read PROGRAM_FOLDER\n");
        return 2;
    }
    setRememberedLoginFolderForTests(arguments.at(2));
    if (arguments.at(1) == u"write")
        return write();
    if (arguments.at(1) == u"read")
        return read();
    std::fprintf(stderr, "usage: zelvar-user-data write|read PROGRAM_FOLDER\n");
    return 2;
}
