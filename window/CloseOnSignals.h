// Log-out, shut-down and Ctrl+C end the program the way a close of its windows does.
#pragma once

namespace zelvar {

// From now on SIGTERM, SIGHUP and SIGINT close every top-level window, as the user's close
// would: during a batch request the window goes at once, the answer in flight is still
// written, then the program ends. A second signal ends the program at once. Call once, after
// the application object exists.
void closeWindowsOnSignals();

} // namespace zelvar
