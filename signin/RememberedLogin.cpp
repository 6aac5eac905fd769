// login.zlv (one line: "no" or the number and "|") and the password beside it in the secret store.
#include "signin/RememberedLogin.h"

#include "service/TextEncoding.h"
#include "service/TextFileEncoding.h"
#include "signin/ProgramFolder.h"
#include "signin/SecretStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>

namespace zelvar {
namespace {

const QString kFileName = QStringLiteral("login.zlv");
int storedPasswordDelayMs = 0;

std::optional<QString> &chosenPath()
{
    static std::optional<QString> path;
    return path;
}

// Asking the file system is the only sure test: permission bits do not stop root, and a
// read-only mount or a missing folder shows only when a file is made.
bool canCreateFilesIn(const QString &folder)
{
    if (folder.isEmpty() || !QDir(folder).exists())
        return false;
    QTemporaryFile probe(QDir(folder).filePath(kFileName + QStringLiteral(".XXXXXX")));
    return probe.open();
}

QString chooseFolder(const QString &programFolder)
{
    // An installed program keeps the file per user, even when this run could write beside it:
    // a file that a run with more rights left there would belong to every account, and
    // would outlive the program's uninstall.
    if (!isUnderProgramsFolder(programFolder) && canCreateFilesIn(programFolder))
        return programFolder;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (config.isEmpty())
        return programFolder;
    QDir().mkpath(config);
    return config;
}

// Replaces the whole file with one line. On Unix a new file is made readable by its owner only.
bool writeLine(const QString &line)
{
    QFile file(rememberedLoginPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    // In the user's own set, as the other text files the user may open.
    const QByteArray bytes = encodeText(line + QStringLiteral("\r\n"), systemCharset());
    return file.write(bytes) == bytes.size() && file.flush();
}

// The first line of the file without its line end; no value when there is no line at all.
std::optional<QString> readFirstLine()
{
    QFile file(rememberedLoginPath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readLine();
    if (bytes.isEmpty())
        return std::nullopt;
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    // The rule of every text file: the system's set, else UTF-8 (what earlier versions wrote
    // whatever the locale) or GB18030; a line valid in none is no line.
    return decodeTextFile(bytes);
}

} // namespace

QString rememberedLoginPath()
{
    if (!chosenPath())
        chosenPath() = QDir(chooseFolder(QCoreApplication::applicationDirPath())).filePath(kFileName);
    return *chosenPath();
}

void setRememberedLoginFolderForTests(const QString &programFolder)
{
    chosenPath() = QDir(chooseFolder(programFolder)).filePath(kFileName);
}

void SaveLogin(const QString &mobile, const QString &password, bool remember)
{
    // Neither a file that cannot be written nor a store that refuses stops the sign-in.
    if (remember) {
        writeLine(mobile + QLatin1Char('|')); // the password goes to the secret store only
        storeRememberedPassword(password);
    } else {
        writeLine(QStringLiteral("no"));
        forgetRememberedPassword();
    }
}

std::optional<RememberedLogin> loadLoginFile()
{
    const std::optional<QString> line = readFirstLine();
    if (!line || !line->contains(QLatin1Char('|')))
        return std::nullopt;
    const QStringList fields = line->split(QLatin1Char('|'));
    RememberedLogin login{fields.at(0), fields.at(1)};
    // An older file holds the password in the line itself; it ends at its first "|".
    login.passwordInStore = login.password.isEmpty();
    return login;
}

std::optional<RememberedLogin> LoadLogin()
{
    std::optional<RememberedLogin> login = loadLoginFile();
    if (login && login->passwordInStore)
        login->password = readRememberedPassword();
    return login;
}

void loadStoredPasswordLater(QObject *context, std::function<void(const QString &)> onAnswer)
{
    if (storedPasswordDelayMs <= 0) {
        readRememberedPasswordLater(context, std::move(onAnswer));
        return;
    }
    QTimer::singleShot(storedPasswordDelayMs, context, [context, onAnswer = std::move(onAnswer)] {
        readRememberedPasswordLater(context, onAnswer);
    });
}

void setStoredPasswordDelayForTests(int ms)
{
    storedPasswordDelayMs = ms;
}

} // namespace zelvar
