// Building a missing locale with localedef and pointing the environment at it.
#include "support/LocaleEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <clocale>

namespace zelvar::test {
namespace {

bool systemHas(const QByteArray &name)
{
    if (locale_t locale = ::newlocale(LC_CTYPE_MASK, name.constData(), locale_t(0))) {
        ::freelocale(locale);
        return true;
    }
    return false;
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
      m_hadLcAll(qEnvironmentVariableIsSet("LC_ALL")), m_hadLocPath(qEnvironmentVariableIsSet("LOCPATH"))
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
            localedef.start(QStringLiteral("localedef"), {QStringLiteral("-i"), source, QStringLiteral("-f"),
                                                          charmap, built});
            // localedef warns about things it builds anyway; the folder shows whether it did.
            if (!localedef.waitForFinished(120000) || !QFileInfo::exists(built + QStringLiteral("/LC_CTYPE"))) {
                m_why = QStringLiteral("localedef could not build %1: %2")
                            .arg(QString::fromLatin1(name), QString::fromLocal8Bit(localedef.readAll()));
                return;
            }
        }
        qputenv("LOCPATH", QFile::encodeName(folder.path()));
    }
    qputenv("LC_ALL", name);
    m_ok = systemHas(name);
    if (!m_ok)
        m_why = QStringLiteral("the locale %1 cannot be loaded").arg(QString::fromLatin1(name));
}

LocaleEnvironment::~LocaleEnvironment()
{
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
