// The program's modules: shared libraries installed beside it that carry what its first frame
// does not need (libcurl's transport, the secret store, the workbook writer), opened when first
// used.
#pragma once

namespace zelvar {

// Opens the module (its file name, "zelvar-exchange.so") and gives what its entry returns, a
// function taking no argument that returns the module's interface. Null when either cannot be
// had: the reason, with the folders searched, goes to the log and to standard error. A module,
// once opened, stays for the whole run.
void *openModule(const char *fileName, const char *entry);

} // namespace zelvar
