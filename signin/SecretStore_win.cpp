// The remembered password in the Windows Credential Manager: one generic credential of the
// current user, on this machine only. The calls answer at once, so nothing waits on a time-out.
#include "signin/SecretStore.h"

#include <QTimer>
#include <windows.h>
#include <wincred.h>

namespace zelvar {
namespace {

// What the Credential Manager's window lists the entry as.
const wchar_t *const kTarget = L"Zelvar/remembered-password";

} // namespace

QString readRememberedPassword()
{
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(kTarget, CRED_TYPE_GENERIC, 0, &credential))
        return QString(); // none stored (ERROR_NOT_FOUND), or the store refused
    QString password;
    if (credential->CredentialBlobSize % sizeof(char16_t) == 0) {
        password = QString::fromUtf16(reinterpret_cast<const char16_t *>(credential->CredentialBlob),
                                      qsizetype(credential->CredentialBlobSize / sizeof(char16_t)));
    }
    CredFree(credential);
    return password;
}

void readRememberedPasswordLater(QObject *context, std::function<void(const QString &)> onAnswer)
{
    // Answered from the event loop as the keyring answers elsewhere, so callers see one order.
    QTimer::singleShot(0, context, [onAnswer = std::move(onAnswer)] { onAnswer(readRememberedPassword()); });
}

bool storeRememberedPassword(const QString &password)
{
    QString blob = password; // CredWriteW takes a writable buffer
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = const_cast<wchar_t *>(kTarget);
    credential.CredentialBlobSize = DWORD(blob.size() * sizeof(char16_t));
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    // Stays on this machine: a roaming profile does not carry it to others.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.UserName = const_cast<wchar_t *>(L"Zelvar");
    return CredWriteW(&credential, 0) != 0;
}

bool forgetRememberedPassword()
{
    return CredDeleteW(kTarget, CRED_TYPE_GENERIC, 0) != 0 || GetLastError() == ERROR_NOT_FOUND;
}

bool secretStoreUnreachable()
{
    return false; // the Credential Manager is part of the system and always answers
}

void resetSecretStoreForTests() {}

} // namespace zelvar
