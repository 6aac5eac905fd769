// The remembered sign-in: login.zlv beside the program, the password in the secret store.
#pragma once

#include <QString>
#include <functional>
#include <optional>

class QObject;

namespace zelvar {

struct RememberedLogin {
    QString mobile;
    QString password;
    // The line holds the number only: the password is the one in the secret store.
    bool passwordInStore = false;
};

// Run at the start of every press of "登 录", before the request, whatever the outcome.
void SaveLogin(const QString &mobile, const QString &password, bool remember);
// What login.zlv remembers, with the password from the secret store where the line leaves it
// there; a value means: fill both boxes and tick Check1.
std::optional<RememberedLogin> LoadLogin();

// LoadLogin without waiting for the secret store, for the sign-in window's first frame: the
// file alone, and where passwordInStore is set, the password comes through
// loadStoredPasswordLater.
std::optional<RememberedLogin> loadLoginFile();
// The stored password, read without waiting (see readRememberedPasswordLater): onAnswer runs
// later from the event loop, once, and not once context is gone.
void loadStoredPasswordLater(QObject *context, std::function<void(const QString &)> onAnswer);

// Where login.zlv lives this run: beside the program when that folder is writable and not
// under one of the system's program folders (/usr/bin, /opt/..., Program Files, even for root
// or an administrator), else in the per-user configuration folder. Chosen at the first call,
// then kept for the run.
QString rememberedLoginPath();

// Tests: make the choice again as if the program lived in programFolder.
void setRememberedLoginFolderForTests(const QString &programFolder);
// Tests: loadStoredPasswordLater asks the store only ms later, as a slow keyring would answer
// late; 0 asks at once again.
void setStoredPasswordDelayForTests(int ms);

} // namespace zelvar
