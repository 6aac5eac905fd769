// The secret store as a module of its own, zelvar-keychain.so, with QtKeychain.
#include "signin/SecretStoreBackend.h"

extern "C" Q_DECL_EXPORT void *zelvar_keychain_module()
{
    return &zelvar::keychainStore();
}
