// The small web pages of the stand-in: home, instructions, sign-up, buying points, spreadsheet help.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace zelvar::standin {

// The page at a path, or no value when the stand-in has none there.
std::optional<QByteArray> pageAt(const QString &path);

// The HTML page of a 404 reply.
QByteArray notFoundPage(const QString &path);

} // namespace zelvar::standin
