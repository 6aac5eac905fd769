// A data folder of the test's own, so no test reads or writes the user's data.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

namespace zelvar::test {

// While one lives, QStandardPaths' data locations (AppDataLocation among them) lie in a fresh
// temporary folder; the previous setting comes back when it goes.
class DataHome {
public:
    DataHome()
        : m_hadPrevious(qEnvironmentVariableIsSet("XDG_DATA_HOME")), m_previous(qgetenv("XDG_DATA_HOME"))
    {
        if (m_dir.isValid())
            qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path()));
    }
    ~DataHome()
    {
        if (m_hadPrevious)
            qputenv("XDG_DATA_HOME", m_previous);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    DataHome(const DataHome &) = delete;
    DataHome &operator=(const DataHome &) = delete;

    bool ok() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); } // what XDG_DATA_HOME names

private:
    QTemporaryDir m_dir;
    bool m_hadPrevious;
    QByteArray m_previous;
};

} // namespace zelvar::test
