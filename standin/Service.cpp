// Request handling of the stand-in: sign-in, balance, the four lookups, pages, faults.
#include "standin/Service.h"

#include "standin/CardLookup.h"
#include "standin/IpLookup.h"
#include "standin/MobileLookup.h"
#include "standin/Pages.h"
#include "standin/RegionLookup.h"

#include <QJsonDocument>
#include <QMutexLocker>
#include <QRandomGenerator>

namespace zelvar::standin {
namespace {

const QString kSessionCookie = QStringLiteral("PHPSESSID");

QString newSessionId()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

Reply jsonReply(const QJsonObject &object)
{
    return Reply::json(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

Reply accountFailure(const QString &message)
{
    return jsonReply(
        QJsonObject{{QStringLiteral("RESULT"), QStringLiteral("0")}, {QStringLiteral("MESSAGE"), message}});
}

// "1" as a string or the number 1: what the lookup tables send on success.
bool succeeded(const QJsonObject &answer)
{
    const QJsonValue result = answer.value(QStringLiteral("RESULT"));
    return result == QJsonValue(QStringLiteral("1")) || result == QJsonValue(1);
}

} // namespace

Service::Service(AccountTable accounts, bool closeDelimited)
    : m_closeDelimited(closeDelimited), m_accounts(std::move(accounts))
{
}

Action Service::handle(const RecordedRequest &request)
{
    QMutexLocker lock(&m_mutex);
    m_requests.append(request);

    Action action;
    action.closeDelimited = m_closeDelimited;
    if (const std::optional<Fault> fault = takeFault(request.path)) {
        action.delayMs = qMax(0, fault->delayMs);
        action.closeDelimited = action.closeDelimited || fault->closeDelimited;
        switch (fault->kind) {
        case Fault::Kind::None:
        case Fault::Kind::Delay:
            break; // the normal answer, after the delay if one is set
        case Fault::Kind::CloseNoReply:
            action.closeWithoutReply = true;
            return action;
        case Fault::Kind::Status:
            action.reply = Reply::html(fault->status, fault->body);
            action.reply.contentType = fault->contentType;
            return action;
        case Fault::Kind::RawBody:
            action.reply.status = 200;
            action.reply.contentType = fault->contentType;
            action.reply.body = fault->body;
            return action;
        case Fault::Kind::Redirect:
            action.reply =
                Reply::html(fault->status >= 300 && fault->status < 400 ? fault->status : 302, fault->body);
            action.reply.headers.append({"Location", fault->location});
            return action;
        }
    }
    if (const auto fixed = m_answers.constFind(request.path); fixed != m_answers.constEnd()) {
        action.reply.contentType = fixed->contentType;
        action.reply.body = fixed->body;
        return action;
    }
    action.reply = answer(request);
    return action;
}

std::optional<Fault> Service::takeFault(const QString &path)
{
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        Fault &fault = m_faults[i];
        if (fault.count == 0 || (!fault.path.isEmpty() && fault.path != path))
            continue;
        if (fault.skip > 0) {
            --fault.skip;
            continue;
        }
        const Fault taken = fault;
        if (fault.count > 0 && --fault.count == 0)
            m_faults.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

Reply Service::answer(const RecordedRequest &request)
{
    const QString &path = request.path;
    if (path == u"/pcbatch/pclogin.php")
        return signIn(request);
    if (path == u"/pcbatch/userinfo.php")
        return pointBalance(request);
    if (path == u"/pcbatch/query_bank.php")
        return lookup(request, QStringLiteral("card"), cardAnswer);
    if (path == u"/pcbatch/query_mob.php")
        return lookup(request, QStringLiteral("mob"), mobileAnswer);
    if (path == u"/pcbatch/query_ip.php")
        return lookup(request, QStringLiteral("ip"), ipAnswer);
    if (path == u"/pcbatch/query_uid.php")
        return lookup(request, QStringLiteral("id"), regionAnswer);
    if (const std::optional<QByteArray> page = pageAt(path))
        return Reply::html(200, *page);
    return Reply::html(404, notFoundPage(path));
}

Reply Service::signIn(const RecordedRequest &request)
{
    const QString mobile = request.form.value(QStringLiteral("user"));
    const auto account = m_accounts.constFind(mobile);
    if (mobile.isEmpty() || account == m_accounts.constEnd() ||
        account->password != request.form.value(QStringLiteral("pass")))
        return Reply::text(QStringLiteral("手机号或密码错误"));

    const QString session = newSessionId();
    m_sessions.insert(session, mobile);
    Reply reply = Reply::text(QStringLiteral("LoginSuccess|%1|%2").arg(account->name).arg(account->points));
    reply.headers.append(
        {"Set-Cookie", (kSessionCookie + u'=' + session).toLatin1() + "; Path=/; Secure; HttpOnly"});
    return reply;
}

Reply Service::pointBalance(const RecordedRequest &request)
{
    const Account *account = sessionAccount(request);
    if (!account)
        return Reply::text(QStringLiteral("请先登录"));
    return Reply::text(QString::number(account->points));
}

Reply Service::lookup(const RecordedRequest &request, const QString &key,
                      QJsonObject (*answerFor)(const QString &))
{
    Account *account = sessionAccount(request);
    if (!account)
        return accountFailure(QStringLiteral("错误的用户"));
    if (account->points <= 0)
        return accountFailure(QStringLiteral("当前用户剩余查询次数为0"));
    const QJsonObject answer = answerFor(request.form.value(key));
    if (succeeded(answer))
        --account->points; // only an answered lookup costs a point
    return jsonReply(answer);
}

Account *Service::sessionAccount(const RecordedRequest &request)
{
    const auto session = m_sessions.constFind(request.cookies.value(kSessionCookie));
    if (session == m_sessions.constEnd())
        return nullptr;
    const auto account = m_accounts.find(*session);
    return account == m_accounts.end() ? nullptr : &*account;
}

QList<RecordedRequest> Service::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

void Service::clearRequests()
{
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
}

void Service::setFault(const Fault &fault)
{
    QMutexLocker lock(&m_mutex);
    m_faults = {fault};
}

void Service::addFault(const Fault &fault)
{
    QMutexLocker lock(&m_mutex);
    m_faults.append(fault);
}

void Service::clearFaults()
{
    QMutexLocker lock(&m_mutex);
    m_faults.clear();
}

void Service::setAnswer(const QString &path, const QByteArray &body, const QByteArray &contentType)
{
    QMutexLocker lock(&m_mutex);
    m_answers.insert(path, FixedAnswer{body, contentType});
}

void Service::clearAnswers()
{
    QMutexLocker lock(&m_mutex);
    m_answers.clear();
}

void Service::setPoints(const QString &mobile, qint64 points)
{
    QMutexLocker lock(&m_mutex);
    const auto account = m_accounts.find(mobile);
    if (account != m_accounts.end())
        account->points = points;
}

qint64 Service::points(const QString &mobile) const
{
    QMutexLocker lock(&m_mutex);
    const auto account = m_accounts.constFind(mobile);
    return account == m_accounts.constEnd() ? -1 : account->points;
}

} // namespace zelvar::standin
