// Real QMessageBox by default; a recorder when tests set one.
#include "window/MessageBox.h"

#include "lookup/ReplyText.h"

#include <QMessageBox>

namespace zelvar {
namespace {

MessageRecorder &recorder()
{
    static MessageRecorder r;
    return r;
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

void setMessageRecorder(MessageRecorder r)
{
    recorder() = std::move(r);
}

} // namespace zelvar
