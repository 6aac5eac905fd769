// Test fixture: while one lives, the program runs in another locale: the environment names it
// (LC_ALL), and LC_CTYPE is taken in again from the environment, as the application object
// does at start. A locale the system lacks is built once per test program with localedef, in a
// folder of the program's own (LOCPATH).
#pragma once

#include <QByteArray>
#include <QString>

namespace zelvar::test {

class LocaleEnvironment {
public:
    // name as LC_ALL takes it ("zh_CN.GB18030"); source and charmap for localedef ("zh_CN",
    // "GB18030") when it has to be built.
    LocaleEnvironment(const QByteArray &name, const QString &source, const QString &charmap);
    ~LocaleEnvironment();
    LocaleEnvironment(const LocaleEnvironment &) = delete;
    LocaleEnvironment &operator=(const LocaleEnvironment &) = delete;

    bool ok() const { return m_ok; }
    QString why() const { return m_why; } // when not ok: what failed, for a skip message

private:
    QByteArray m_previousLcAll;
    QByteArray m_previousLocPath;
    bool m_hadLcAll = false;
    bool m_hadLocPath = false;
    QByteArray m_previousCtype; // as setlocale named it
    bool m_ok = false;
    QString m_why;
};

} // namespace zelvar::test
