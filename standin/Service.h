// What the stand-in answers: accounts, sessions, the lookups, and the test hooks, behind one lock.
#pragma once

#include "standin/Accounts.h"
#include "standin/Reply.h"
#include "standin/StandinServer.h"

#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <optional>

namespace zelvar::standin {

// What the connection does with one request.
struct Action {
    bool closeWithoutReply = false;
    bool closeDelimited = false; // the reply without a length, then the connection's close
    int delayMs = 0;
    Reply reply;
};

// Shared by the caller's thread (test hooks) and the server thread (requests).
class Service {
public:
    // closeDelimited: every answer ends with the connection's close, whatever the faults say.
    explicit Service(AccountTable accounts, bool closeDelimited = false);

    // Records the request and decides its answer: a fault, a fixed answer, or the normal one.
    Action handle(const RecordedRequest &request);

    QList<RecordedRequest> requests() const;
    void clearRequests();
    void setFault(const Fault &fault);
    void addFault(const Fault &fault);
    void clearFaults();
    void setAnswer(const QString &path, const QByteArray &body, const QByteArray &contentType);
    void clearAnswers();
    void setPoints(const QString &mobile, qint64 points);
    qint64 points(const QString &mobile) const; // -1 for an unknown account

private:
    struct FixedAnswer {
        QByteArray body;
        QByteArray contentType;
    };

    // All below run with m_mutex held.
    std::optional<Fault> takeFault(const QString &path);
    Reply answer(const RecordedRequest &request);
    Reply signIn(const RecordedRequest &request);
    Reply pointBalance(const RecordedRequest &request);
    Reply lookup(const RecordedRequest &request, const QString &key,
                 QJsonObject (*answerFor)(const QString &));
    Account *sessionAccount(const RecordedRequest &request);

    mutable QMutex m_mutex;
    const bool m_closeDelimited;
    AccountTable m_accounts;
    QHash<QString, QString> m_sessions; // session id -> mobile
    QList<RecordedRequest> m_requests;
    QList<Fault> m_faults;
    QHash<QString, FixedAnswer> m_answers;
};

} // namespace zelvar::standin
