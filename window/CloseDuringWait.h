// A close of a window that reaches it even while a request is awaited.
#pragma once

namespace zelvar {

// The event loop that waits for a request holds the user's input back until the reply. On
// Windows, Qt counts WM_CLOSE (and Alt+F4) among that input, so a close would wait with the rest
// for up to the request's time-out without a word; from now on it reaches the window at once,
// which then says that it waits for the answer. Elsewhere a close is no input and nothing needs
// doing. Call once, after the application object exists.
void letClosesThroughWaits();

} // namespace zelvar
