// The secret store linked in: what the tests use.
#include "signin/SecretStoreBackend.h"

namespace zelvar {

SecretStoreBackend *secretStoreBackend()
{
    return &keychainStore();
}

} // namespace zelvar
