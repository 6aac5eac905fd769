// The program's message boxes, behind one seam so tests can record instead of showing.
#pragma once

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

// Tests: every box goes to the recorder instead of the screen while one is set; the
// recorder runs where the box would have been shown (so "box first, label after" holds).
using MessageRecorder = std::function<void(const MessageCall &)>;
void setMessageRecorder(MessageRecorder recorder); // an empty recorder restores real boxes

// Tests: every question goes to the answerer instead of the screen while one is set.
using QuestionAnswerer = std::function<bool(const QString &text)>;
void setQuestionAnswerer(QuestionAnswerer answerer); // an empty answerer restores real boxes

} // namespace zelvar
