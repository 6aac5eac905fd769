// Log-out, shut-down and Ctrl+C end the program the way a close of its windows does.
#pragma once

namespace zelvar {

// From now on SIGTERM, SIGHUP and SIGINT close every top-level window, as the user's close
// would, but without a question: a batch run stops after the answer in flight is written, then
// the program ends. A second signal ends the program at once. Call once, after the application
// object exists.
void closeWindowsOnSignals();

// Whether the windows are being closed for such a signal (no one is there to answer a question).
bool closingOnSignal();

} // namespace zelvar
