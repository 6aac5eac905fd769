// Builds the stand-in's replies as raw HTTP/1.1 bytes.
#include "standin/Reply.h"

#include <QString>

namespace zelvar::standin {
namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

} // namespace

Reply Reply::text(const QString &text)
{
    Reply r;
    r.body = text.toUtf8();
    return r;
}

Reply Reply::json(const QByteArray &json)
{
    Reply r;
    r.contentType = "application/json; charset=utf-8";
    r.body = json;
    return r;
}

Reply Reply::html(int status, const QByteArray &page)
{
    Reply r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    r.body = page;
    return r;
}

QByteArray Reply::serialized(Framing framing) const
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    out += "Server: zelvar-standin\r\n";
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    for (const auto &h : headers)
        out += h.first + ": " + h.second + "\r\n";
    if (framing == Framing::CloseDelimited)
        out += "Connection: close\r\n\r\n";
    else
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    out += body;
    return out;
}

} // namespace zelvar::standin
