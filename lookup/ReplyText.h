// How text taken from a service reply may be written and shown: one line each, a bounded
// part on screen.
#pragma once

#include "service/Exchange.h"

#include <QString>

namespace zelvar {

// The text with every control character but TAB (C0, DEL, C1), U+2028, U+2029 and the bidi
// embedding, override and isolate controls turned into one blank each, so a value can never
// start a second line in the result file, the log or a box of the window, steer a terminal
// that shows the file, or turn a line around.
QString oneLine(QString text);

// What the window shows of a text: at most its first kShownCharacters characters, followed by
// "…" when it was longer. Laying out megabytes of text would freeze the window for minutes.
inline constexpr qsizetype kShownCharacters = 1000;
QString shownPart(const QString &text);

// What a message box says for a sign-in or balance reply: the reply itself, or, when there
// was none at all, that the service did not answer (noReplyText).
QString replyMessage(const QString &reply);

// Why there was no reply, as the user is told it: that the proxy wants a credential, which the
// program never gives, or that the service did not answer.
QString noReplyText(ExchangeFailure failure);
// The same for the last exchange.
QString noReplyText();

} // namespace zelvar
