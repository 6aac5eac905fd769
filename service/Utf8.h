// Fast decoding of reply bytes that are valid UTF-8, the common case of every reply.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace zelvar {

// The text of `bytes` when they are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF, no sequence cut off at the end), with a leading byte-order mark
// dropped; no value when anything is ill-formed, so the caller can take the general decoder,
// which knows how to replace what is.
std::optional<QString> decodeValidUtf8(QByteArrayView bytes);

} // namespace zelvar
