// One HTTP reply of the stand-in and its bytes on the wire.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace zelvar::standin {

struct Reply {
    int status = 200;
    QByteArray contentType = "text/plain; charset=utf-8";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // extra headers, such as Set-Cookie

    static Reply text(const QString &text);
    static Reply json(const QByteArray &json);
    static Reply html(int status, const QByteArray &page);

    // Status line, headers and body, ready for the socket. Close-delimited: no Content-Length
    // but "Connection: close", so the body ends where the connection does.
    enum class Framing { Length, CloseDelimited };
    QByteArray serialized(Framing framing = Framing::Length) const;
};

} // namespace zelvar::standin
