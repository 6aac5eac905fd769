// Reads the stand-in's accounts file.
#include "standin/Accounts.h"

#include <QFile>
#include <QStringList>

namespace zelvar::standin {

// Reads tab-separated accounts into a table keyed by mobile number, all or nothing: the first
// malformed line ends the load with its line number in the error text.
QString defaultAccountsFile()
{
    return QStringLiteral(ZELVAR_STANDIN_DATA_DIR "/accounts.tsv");
}

std::optional<AccountTable> loadAccounts(const QString &path, QString *error)
{
    auto fail = [error](const QString &why) -> std::optional<AccountTable> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));

    AccountTable table;
    int lineNo = 0;
    while (!file.atEnd()) {
        ++lineNo;
        const QString line =
            QString::fromUtf8(file.readLine()).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        bool ok = false;
        const qint64 points = fields.size() == 4 ? fields.at(3).toLongLong(&ok) : 0;
        if (!ok || fields.at(0).isEmpty())
            return fail(
                QStringLiteral("%1:%2: expected mobile, password, name, points").arg(path).arg(lineNo));
        table.insert(fields.at(0), Account{fields.at(1), fields.at(2), points});
    }
    return table;
}

} // namespace zelvar::standin
