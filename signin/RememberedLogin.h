// The remembered sign-in: login.zlv beside the program, the password in the secret store.
#pragma once

#include <QString>
#include <optional>

namespace zelvar {

struct RememberedLogin {
    QString mobile;
    QString password;
};

// Run at the start of every press of "登 录", before the request, whatever the outcome.
void SaveLogin(const QString &mobile, const QString &password, bool remember);
// Run once while the sign-in window loads; a value means: fill both boxes and tick Check1.
std::optional<RememberedLogin> LoadLogin();

// Where login.zlv lives this run: beside the program when that folder is writable and not a
// folder of the installed system (/usr/bin, /opt/..., even for root), else in the per-user
// configuration folder. Chosen at the first call, then kept for the run.
QString rememberedLoginPath();

// Tests: make the choice again as if the program lived in programFolder.
void setRememberedLoginFolderForTests(const QString &programFolder);

} // namespace zelvar
