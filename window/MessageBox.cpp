// Real QMessageBox by default; a recorder when tests set one.
#include "window/MessageBox.h"

#include "lookup/ReplyText.h"

#include <QMessageBox>
#include <QPushButton>

namespace zelvar {
namespace {

MessageRecorder &recorder()
{
    static MessageRecorder r;
    return r;
}

QuestionAnswerer &answerer()
{
    static QuestionAnswerer a;
    return a;
}

void show(MessageCall call, QWidget *parent)
{
    call.text = shownPart(call.text); // a reply of megabytes would take minutes to lay out
    if (recorder()) {
        recorder()(call);
        return;
    }
    QMessageBox box(call.warningIcon ? QMessageBox::Warning : QMessageBox::NoIcon, call.title,
                    call.text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText); // service and file texts are never rendered as HTML
    box.exec();
}

} // namespace

void ShowMessage(const QString &text, QWidget *parent)
{
    show({text, QStringLiteral("Zelvar"), false}, parent);
}

void ShowWarning(const QString &text, const QString &title, QWidget *parent)
{
    show({text, title, true}, parent);
}

bool AskYesNo(const QString &text, QWidget *parent)
{
    if (answerer())
        return answerer()(text);
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Zelvar"), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    // Our own words on the buttons, whatever translation of Qt's texts is loaded.
    QAbstractButton *yes = box.button(QMessageBox::Yes);
    yes->setText(QStringLiteral("是"));
    box.button(QMessageBox::No)->setText(QStringLiteral("否"));
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    box.exec();
    return box.clickedButton() == yes;
}

void setMessageRecorder(MessageRecorder r)
{
    recorder() = std::move(r);
}

void setQuestionAnswerer(QuestionAnswerer a)
{
    answerer() = std::move(a);
}

} // namespace zelvar
