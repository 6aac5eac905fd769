// The program's message boxes, behind one seam so tests can record instead of showing.
#pragma once

#include "lookup/Answer.h"

#include <QString>
#include <functional>

class QWidget;

namespace zelvar {

struct MessageCall {
    QString text;
    QString title;    // "Zelvar" unless a warning names its own
    bool warningIcon; // the exclamation icon; false for the ordinary boxes
};

// A modal box, OK only, no icon, titled "Zelvar", the text shown as plain text.
void ShowMessage(const QString &text, QWidget *parent = nullptr);
// The same with the exclamation icon and a title of its own.
void ShowWarning(const QString &text, const QString &title, QWidget *parent = nullptr);

// A modal question, no icon, titled "Zelvar", with the buttons 是 (Yes, the default) and 否
// (No); true for 是. Closing the box answers 否.
bool AskYesNo(const QString &text, QWidget *parent = nullptr);
// The same box, but Esc and its close button answer neither: Answer::Cancelled.
Answer AskYesNoOrCancel(const QString &text, QWidget *parent = nullptr);
// The same question as AskYesNo without waiting for the answer: the box stays over parent
// (which it keeps from input) while parent's events go on, and `answered` runs once, with true
// for 是, when it is given. The box goes with parent.
void AskYesNoLater(const QString &text, QWidget &parent, std::function<void(bool yes)> answered);

// Tests: every box goes to the recorder instead of the screen while one is set; the
// recorder runs where the box would have been shown (so "box first, label after" holds).
using MessageRecorder = std::function<void(const MessageCall &)>;
void setMessageRecorder(MessageRecorder recorder); // an empty recorder restores real boxes

// Tests: every question goes to the answerer instead of the screen while one is set. A question
// that is answered later is put to the answerer at once, and its answer given at the next turn
// of the event loop; Cancelled counts as 否 where a question has no third answer.
using QuestionAnswerer = std::function<Answer(const QString &text)>;
void setQuestionAnswerer(QuestionAnswerer answerer); // an empty answerer restores real boxes

} // namespace zelvar
