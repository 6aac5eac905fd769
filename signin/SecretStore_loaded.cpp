// The secret store opened from its module at its first call, after the first frame: the
// program's own.
#include "signin/SecretStoreBackend.h"

#include "service/Module.h"

namespace zelvar {

SecretStoreBackend *secretStoreBackend()
{
    static SecretStoreBackend *const store =
        static_cast<SecretStoreBackend *>(openModule("zelvar-keychain.so", "zelvar_keychain_module"));
    return store;
}

} // namespace zelvar
