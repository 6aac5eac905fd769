// Accessible interfaces of our own for the progress bar and the message boxes, and announcements.
#include "window/ScreenReader.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QVariant>

namespace zelvar {
namespace {

// Set on the widgets that get an interface of ours; read by the factory.
const char *const kSpokenAs = "zelvarSpokenAs";
const char *const kBarWithText = "bar";
const char *const kDialogBox = "dialog";

// A progress bar that says what it shows ("2/4 剩余约 1 分钟"), not only its number. The text is
// made only when a screen reader asks for it: the bar itself is painted without measuring it.
class ShownTextBar : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ShownTextBar(QWidget *bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return bar()->text();
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        return state;
    }

    QVariant currentValue() const override { return bar()->value(); }
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return bar()->maximum(); }
    QVariant minimumValue() const override { return bar()->minimum(); }
    QVariant minimumStepSize() const override { return 0; }

private:
    QProgressBar *bar() const { return static_cast<QProgressBar *>(widget()); }
};

// A message box that is a dialog, not an alert: named by its title, its value its text.
class DialogBox : public QAccessibleWidget {
public:
    explicit DialogBox(QWidget *box) : QAccessibleWidget(box, QAccessible::Dialog) {}

    QString text(QAccessible::Text kind) const override
    {
        switch (kind) {
        case QAccessible::Name: {
            const QString title = QAccessibleWidget::text(kind);
            return title.isEmpty() ? box()->text() : title;
        }
        case QAccessible::Value:
            return box()->text();
        case QAccessible::Help:
            return box()->informativeText();
        default:
            return QAccessibleWidget::text(kind);
        }
    }

private:
    QMessageBox *box() const { return static_cast<QMessageBox *>(widget()); }
};

QAccessibleInterface *ourInterface(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    const QByteArray spokenAs = widget->property(kSpokenAs).toByteArray();
    if (spokenAs == kBarWithText && qobject_cast<QProgressBar *>(widget))
        return new ShownTextBar(widget);
    if (spokenAs == kDialogBox && qobject_cast<QMessageBox *>(widget))
        return new DialogBox(widget);
    return nullptr;
}

// Marks the widget for our factory. An interface the toolkit made for it already (a widget may
// be asked for one while it is built) is dropped, so that the next one asked for is ours.
template <class Interface> void speakAs(QWidget &widget, const char *kind)
{
    static const bool installed = [] {
        QAccessible::installFactory(ourInterface);
        return true;
    }();
    Q_UNUSED(installed);
    widget.setProperty(kSpokenAs, QByteArray(kind));
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&widget);
    if (face && !dynamic_cast<Interface *>(face))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
}

} // namespace

void announce(QWidget &source, const QString &text)
{
    QAccessibleValueChangeEvent changed(&source, text);
    QAccessible::updateAccessibility(&changed);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Spoken by the screen reader whatever has the focus; older toolkits have the value only.
    QAccessibleAnnouncementEvent announcement(&source, text);
    QAccessible::updateAccessibility(&announcement);
#endif
}

void speakShownText(QProgressBar &bar)
{
    speakAs<ShownTextBar>(bar, kBarWithText);
}

void describeBox(QMessageBox &box, BoxKind kind)
{
    switch (kind) {
    case BoxKind::information:
        box.setAccessibleDescription(QStringLiteral("信息"));
        speakAs<DialogBox>(box, kDialogBox);
        break;
    case BoxKind::question:
        box.setAccessibleDescription(QStringLiteral("问题"));
        speakAs<DialogBox>(box, kDialogBox);
        break;
    case BoxKind::warning:
        box.setAccessibleDescription(QStringLiteral("警告"));
        break;
    }
}

} // namespace zelvar
