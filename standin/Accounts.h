// The stand-in's accounts, read from a tab-separated file (mobile, password, name, points).
#pragma once

#include <QMap>
#include <QString>
#include <optional>

namespace zelvar::standin {

struct Account {
    QString password;
    QString name;
    qint64 points = 0;
};

using AccountTable = QMap<QString, Account>; // by mobile number

// The built-in table shipped in standin/.
QString defaultAccountsFile();

// Lines starting with "#" and empty lines are skipped; no value when the file cannot be read
// or a line is malformed (a broken data file should stop the stand-in, not half-load).
std::optional<AccountTable> loadAccounts(const QString &path, QString *error = nullptr);

} // namespace zelvar::standin
