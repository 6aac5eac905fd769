// QtKeychain jobs for the one remembered password (the Secret Service or KWallet), each
// awaited with a time-out.
#include "signin/SecretStore.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace zelvar {
namespace {

const QString serviceName = QStringLiteral("Zelvar");
const QString entryKey = QStringLiteral("remembered-password");

// A store that never answers (a locked keyring behind an invisible prompt) must not freeze
// the program; QtKeychain runs one job at a time, so once a job hangs every later one would too.
constexpr int jobTimeoutMs = 5000;

bool unreachable = false;

struct JobAnswer {
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString text;
};

// Starts the job and waits for its end or the time-out. The job deletes itself once it has
// finished, also when that comes after the time-out; the handlers hang on the local loop,
// which dies with this call, so a late answer touches nothing of ours.
JobAnswer await(QKeychain::Job *job)
{
    JobAnswer answer;
    job->setAutoDelete(true);
    job->setInsecureFallback(false); // never a plaintext copy of the password
    job->setKey(entryKey);

    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *done) {
        answer.finished = true;
        answer.error = done->error();
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(done))
            answer.text = read->textData();
        loop.quit();
    });
    QTimer::singleShot(jobTimeoutMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    job->start();
    // No second press of "登 录" and no close of the window may run inside this wait.
    if (!answer.finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!answer.finished)
        unreachable = true;
    return answer;
}

} // namespace

QString readRememberedPassword()
{
    if (unreachable)
        return QString();
    const JobAnswer answer = await(new QKeychain::ReadPasswordJob(serviceName));
    if (!answer.finished || answer.error != QKeychain::NoError)
        return QString();
    return answer.text;
}

bool storeRememberedPassword(const QString &password)
{
    if (unreachable)
        return false;
    auto *job = new QKeychain::WritePasswordJob(serviceName);
    job->setTextData(password);
    const JobAnswer answer = await(job);
    return answer.finished && answer.error == QKeychain::NoError;
}

bool forgetRememberedPassword()
{
    if (unreachable)
        return false;
    const JobAnswer answer = await(new QKeychain::DeletePasswordJob(serviceName));
    return answer.finished
           && (answer.error == QKeychain::NoError || answer.error == QKeychain::EntryNotFound);
}

bool secretStoreUnreachable()
{
    return unreachable;
}

void resetSecretStoreForTests()
{
    unreachable = false;
}

} // namespace zelvar
