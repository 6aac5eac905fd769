// What the copies share on every system: the key they meet by and the raise of the window.
#include "window/OtherCopy.h"

#include "service/DiagnosticLog.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>
#include <QWidget>

namespace zelvar {

QByteArray runningCopyKey()
{
    const QString folder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).absolutePath();
    return QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
}

void raiseForOtherStart()
{
    QWidget *front = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->windowType() != Qt::Window)
            continue;
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        window->activateWindow();
        QApplication::alert(window); // where the desktop refuses to activate it
        front = window;
    }
    // A question or message box stays on top of its window.
    if (QWidget *modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
        front = modal;
    }
    qCInfo(startLog).noquote() << "a second start of the program brought"
                               << (front ? front->metaObject()->className() : "no window") << "to the front";
}

} // namespace zelvar
