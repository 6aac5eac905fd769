// Finding a window's controls by their object names, as the checks from outside do.
#pragma once

#include <QString>
#include <QWidget>

namespace zelvar::test {

template <class T>
T *control(QWidget &window, const char *name)
{
    T *found = window.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

} // namespace zelvar::test
