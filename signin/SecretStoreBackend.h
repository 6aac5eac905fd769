// What the remembered password asks of the desktop's secret store, QtKeychain's. The program
// opens it as a module of its own once its first frame is out (its start then does not load
// QtKeychain); the tests link it in.
#pragma once

#include <QString>
#include <functional>

class QObject;

namespace zelvar {

// The calls of SecretStore.h, with the same time-out rule.
class SecretStoreBackend {
public:
    virtual QString read() = 0;
    virtual void readLater(QObject *context, std::function<void(const QString &)> onAnswer) = 0;
    virtual bool store(const QString &password) = 0;
    virtual bool forget() = 0;
    virtual bool unreachable() const = 0;
    virtual void resetForTests() = 0;

protected:
    ~SecretStoreBackend() = default;
};

// QtKeychain's store (SecretStore_keychain.cpp), in whichever binary links it.
SecretStoreBackend &keychainStore();

// The store, linked in or opened from its module on the first call; null when the module cannot
// be opened (the reason is logged).
SecretStoreBackend *secretStoreBackend();

} // namespace zelvar
