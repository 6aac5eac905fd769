// The remembered password's calls, handed to the store's backend. A store whose module cannot be
// opened counts as unreachable: nothing is read, kept or removed, and the sign-in goes on without.
#include "signin/SecretStore.h"

#include "signin/SecretStoreBackend.h"

#include <QTimer>

namespace zelvar {

QString readRememberedPassword()
{
    SecretStoreBackend *store = secretStoreBackend();
    return store ? store->read() : QString();
}

void readRememberedPasswordLater(QObject *context, std::function<void(const QString &)> onAnswer)
{
    if (SecretStoreBackend *store = secretStoreBackend()) {
        store->readLater(context, std::move(onAnswer));
        return;
    }
    QTimer::singleShot(0, context, [onAnswer = std::move(onAnswer)] { onAnswer(QString()); });
}

bool storeRememberedPassword(const QString &password)
{
    SecretStoreBackend *store = secretStoreBackend();
    return store && store->store(password);
}

bool forgetRememberedPassword()
{
    SecretStoreBackend *store = secretStoreBackend();
    return store && store->forget();
}

bool secretStoreUnreachable()
{
    SecretStoreBackend *store = secretStoreBackend();
    return !store || store->unreachable();
}

void resetSecretStoreForTests()
{
    if (SecretStoreBackend *store = secretStoreBackend())
        store->resetForTests();
}

} // namespace zelvar
