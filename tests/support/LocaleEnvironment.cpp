// Building a missing locale with localedef and pointing the environment at it.
#include "support/LocaleEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <clocale>

namespace zelvar::test {
namespace {

// Tried with setlocale itself and put back (newlocale leaks its search path when LOCPATH is
// set, glibc 2.36).
bool systemHas(const QByteArray &name)
{
    const QByteArray current(std::setlocale(LC_CTYPE, nullptr));
    const bool has = std::setlocale(LC_CTYPE, name.constData()) != nullptr;
    std::setlocale(LC_CTYPE, current.constData());
    return has;
}

// The folder that holds the locales this program built; made on first use, gone at its end.
QTemporaryDir &builtLocales()
{
    static QTemporaryDir folder;
    return folder;
}

} // namespace

LocaleEnvironment::LocaleEnvironment(const QByteArray &name, const QString &source, const QString &charmap)
    : m_previousLcAll(qgetenv("LC_ALL")), m_previousLocPath(qgetenv("LOCPATH")),
      m_hadLcAll(qEnvironmentVariableIsSet("LC_ALL")), m_hadLocPath(qEnvironmentVariableIsSet("LOCPATH")),
      m_previousCtype(std::setlocale(LC_CTYPE, nullptr))
{
    if (!systemHas(name)) {
        QTemporaryDir &folder = builtLocales();
        const QString built = folder.filePath(QString::fromLatin1(name));
        if (!folder.isValid()) {
            m_why = QStringLiteral("no temporary folder for the locale");
            return;
        }
        if (!QFileInfo::exists(built)) {
            QProcess localedef;
            localedef.setProcessChannelMode(QProcess::MergedChannels);
            localedef.start(QStringLiteral("localedef"),
                            {QStringLiteral("-i"), source, QStringLiteral("-f"), charmap, built});
            // localedef warns about things it builds anyway; the folder shows whether it did.
            if (!localedef.waitForFinished(120000) ||
                !QFileInfo::exists(built + QStringLiteral("/LC_CTYPE"))) {
                m_why = QStringLiteral("localedef could not build %1: %2")
                            .arg(QString::fromLatin1(name), QString::fromLocal8Bit(localedef.readAll()));
                return;
            }
        }
        qputenv("LOCPATH", QFile::encodeName(folder.path()));
    }
    qputenv("LC_ALL", name);
    m_ok = std::setlocale(LC_CTYPE, "") != nullptr;
    if (!m_ok)
        m_why = QStringLiteral("the locale %1 cannot be loaded").arg(QString::fromLatin1(name));
}

LocaleEnvironment::~LocaleEnvironment()
{
    std::setlocale(LC_CTYPE, m_previousCtype.constData());
    if (m_hadLcAll)
        qputenv("LC_ALL", m_previousLcAll);
    else
        qunsetenv("LC_ALL");
    if (m_hadLocPath)
        qputenv("LOCPATH", m_previousLocPath);
    else
        qunsetenv("LOCPATH");
}

} // namespace zelvar::test
