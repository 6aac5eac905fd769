// Finding a window's controls by their object names, as the checks from outside do.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace zelvar::test {

template <class T> T *control(QWidget &window, const char *name)
{
    T *found = window.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

// What a log box shows, one entry per line (the widget keeps its own line ends).
inline QStringList logLines(const QPlainTextEdit &log)
{
    const QString text = log.toPlainText();
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

} // namespace zelvar::test
