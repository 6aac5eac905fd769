// QtKeychain jobs for the one remembered password (the Secret Service or KWallet), each
// awaited with a time-out.
#include "signin/SecretStoreBackend.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace zelvar {
namespace {

const QString kServiceName = QStringLiteral("Zelvar");
const QString kEntryKey = QStringLiteral("remembered-password");

// A store that never answers (a locked keyring behind an invisible prompt) must not freeze
// the program; QtKeychain runs one job at a time, so once a job hangs every later one would too.
constexpr int kJobTimeoutMs = 5000;

bool s_unreachable = false;

struct JobAnswer {
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString text;
};

// One started job: hands over its end or, after the time-out, no answer, whichever comes
// first, once. It is a child of whoever waits for the answer and goes away with them. The job
// deletes itself once it has finished, also when that comes after the time-out or after us,
// and then finds nothing of ours connected to it.
class JobWait : public QObject {
public:
    using Done = std::function<void(const JobAnswer &)>;

    JobWait(QKeychain::Job *job, QObject *owner, Done done)
        : QObject(owner), m_job(job), m_done(std::move(done))
    {
        job->setAutoDelete(true);
        job->setInsecureFallback(false); // never a plaintext copy of the password
        job->setKey(kEntryKey);
        connect(job, &QKeychain::Job::finished, this, [this](QKeychain::Job *finished) {
            JobAnswer answer;
            answer.finished = true;
            answer.error = finished->error();
            if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                answer.text = read->textData();
            end(answer);
        });
        m_timeout.setSingleShot(true);
        m_timeout.setTimerType(Qt::PreciseTimer);
        connect(&m_timeout, &QTimer::timeout, this, [this] {
            s_unreachable = true;
            end(JobAnswer{});
        });
        m_timeout.start(kJobTimeoutMs);
        job->start(); // QtKeychain starts it from the event loop, never inside this call
    }

private:
    void end(const JobAnswer &answer)
    {
        if (!m_done)
            return;
        m_timeout.stop();
        if (m_job)
            m_job->disconnect(this);
        const Done done = std::move(m_done);
        m_done = nullptr;
        deleteLater();
        done(answer);
    }

    QPointer<QKeychain::Job> m_job;
    Done m_done;
    QTimer m_timeout;
};

// Starts the job and waits for its end or the time-out in a local loop.
JobAnswer await(QKeychain::Job *job)
{
    JobAnswer answer;
    bool answered = false;
    QEventLoop loop;
    new JobWait(job, &loop, [&](const JobAnswer &done) {
        answer = done;
        answered = true;
        loop.quit();
    });
    // No second press of "登 录" and no close of the window may run inside this wait.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!answered || !answer.finished)
        s_unreachable = true; // timed out, or the program is ending under the wait
    return answer;
}

QString readPassword(const JobAnswer &answer)
{
    if (!answer.finished || answer.error != QKeychain::NoError)
        return QString();
    return answer.text;
}

class KeychainStore final : public SecretStoreBackend {
public:
    QString read() override
    {
        if (s_unreachable)
            return QString();
        return readPassword(await(new QKeychain::ReadPasswordJob(kServiceName)));
    }

    void readLater(QObject *context, std::function<void(const QString &)> onAnswer) override
    {
        if (s_unreachable) {
            // Still from the event loop, as a real answer would come.
            QTimer::singleShot(0, context, [onAnswer = std::move(onAnswer)] { onAnswer(QString()); });
            return;
        }
        new JobWait(
            new QKeychain::ReadPasswordJob(kServiceName), context,
            [onAnswer = std::move(onAnswer)](const JobAnswer &answer) { onAnswer(readPassword(answer)); });
    }

    bool store(const QString &password) override
    {
        if (s_unreachable)
            return false;
        auto *job = new QKeychain::WritePasswordJob(kServiceName);
        job->setTextData(password);
        const JobAnswer answer = await(job);
        return answer.finished && answer.error == QKeychain::NoError;
    }

    bool forget() override
    {
        if (s_unreachable)
            return false;
        const JobAnswer answer = await(new QKeychain::DeletePasswordJob(kServiceName));
        return answer.finished &&
               (answer.error == QKeychain::NoError || answer.error == QKeychain::EntryNotFound);
    }

    bool unreachable() const override { return s_unreachable; }

    void resetForTests() override { s_unreachable = false; }
};

} // namespace

SecretStoreBackend &keychainStore()
{
    static KeychainStore store;
    return store;
}

} // namespace zelvar
