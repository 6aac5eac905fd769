// One program per user: a second start brings the running copy's window to the front and ends,
// instead of opening a second sign-in window over the first. The copies meet by the user's data
// folder (AppDataLocation), so another user's program, or one with a data folder of its own,
// is another program.
#pragma once

#include <QByteArray>

namespace zelvar {

// Call once the application object exists and has its name. True when a copy that already runs
// was asked to bring its window to the front and said it did: this start should end. False when
// none runs, or the one that runs does not answer within a few seconds (it hangs): this start
// goes on, and answers the later starts itself when it can.
bool handOverToRunningCopy();

// What the copies meet by: a digest of the data folder's path.
QByteArray runningCopyKey();

// In the copy that runs: the second start's request. The window in front (a question over the
// window, or else the window) is raised and activated, and the desktop is asked to show it.
void raiseForOtherStart();

} // namespace zelvar
