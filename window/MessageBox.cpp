// Real QMessageBox by default; a recorder when tests set one.
#include "window/MessageBox.h"

#include "lookup/ReplyText.h"
#include "window/ScreenReader.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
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
    QMessageBox box(call.warningIcon ? QMessageBox::Warning : QMessageBox::NoIcon, call.title, call.text,
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText); // service and file texts are never rendered as HTML
    describeBox(box, call.warningIcon ? BoxKind::warning : BoxKind::information);
    box.exec();
}

// A question box whose Esc and close button can be told from 否: neither clicks a button.
class QuestionBox : public QMessageBox {
public:
    QuestionBox(const QString &text, QWidget *parent)
        : QMessageBox(QMessageBox::NoIcon, QStringLiteral("Zelvar"), text, QMessageBox::Yes | QMessageBox::No,
                      parent)
    {
        setTextFormat(Qt::PlainText);
        // Our own words on the buttons, whatever translation of Qt's texts is loaded.
        button(QMessageBox::Yes)->setText(QStringLiteral("是"));
        button(QMessageBox::No)->setText(QStringLiteral("否"));
        setDefaultButton(QMessageBox::Yes);
        setEscapeButton(QMessageBox::No);
        describeBox(*this, BoxKind::question);
    }

    bool escapeIsNeither = false;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (escapeIsNeither && event->matches(QKeySequence::Cancel)) {
            reject(); // no button clicked
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent *event) override
    {
        if (escapeIsNeither) {
            QDialog::closeEvent(event); // not QMessageBox's, which clicks the escape button
            return;
        }
        QMessageBox::closeEvent(event);
    }
};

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
        return answerer()(text) == Answer::Yes;
    QuestionBox box(text, parent);
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

Answer AskYesNoOrCancel(const QString &text, QWidget *parent)
{
    if (answerer())
        return answerer()(text);
    QuestionBox box(text, parent);
    box.escapeIsNeither = true;
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    if (clicked && clicked == box.button(QMessageBox::Yes))
        return Answer::Yes;
    if (clicked && clicked == box.button(QMessageBox::No))
        return Answer::No;
    return Answer::Cancelled;
}

void AskYesNoLater(const QString &text, QWidget &parent, std::function<void(bool yes)> answered)
{
    if (answerer()) {
        const bool yes = answerer()(text) == Answer::Yes;
        QMetaObject::invokeMethod(
            &parent, [answered = std::move(answered), yes] { answered(yes); }, Qt::QueuedConnection);
        return;
    }
    auto *box = new QuestionBox(text, &parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QObject::connect(box, &QDialog::finished, box, [box, answered = std::move(answered)] {
        answered(box->clickedButton() == box->button(QMessageBox::Yes));
    });
    box->open();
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
