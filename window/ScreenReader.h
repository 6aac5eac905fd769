// What a screen reader is told beyond what Qt's own widgets tell it.
#pragma once

class QMessageBox;
class QProgressBar;
class QString;
class QWidget;

namespace zelvar {

// Tells a screen reader that `source`, which need not have the focus, now says `text`: its
// accessible value changes to it and, where the toolkit can, `text` is announced.
void announce(QWidget &source, const QString &text);

// A progress bar whose accessible value is the text it shows, not only its number.
void speakShownText(QProgressBar &bar);

// What a message box is, for a screen reader: an information or a question is a dialog that says
// so in its description; a warning stays the toolkit's alert. Never an icon: the boxes have none.
enum class BoxKind { information, question, warning };
void describeBox(QMessageBox &box, BoxKind kind);

} // namespace zelvar
