// service/TextEncoding.h: the character set of the user's text files (import, result file, login.zlv)
#pragma once
#include <QByteArray>
#include <QString>
#include <optional>
// The system's charset for text files, canonical name ("UTF-8", "GB18030", or another name).
QByteArray systemCharset();
// The bytes decoded in the named set; nullopt when they are not valid in it.
std::optional<QString> decodeText(const QByteArray &bytes, const QByteArray &charset);
// The text encoded in the named set; a character the set cannot hold becomes '?'.
QByteArray encodeText(const QString &text, const QByteArray &charset);
