// The batch run: every listed item looked up in turn, each line appended to the result file
// and the log, with the pause after every item and the stop rules of the kind.
#pragma once

#include "lookup/BatchHost.h"
#include "lookup/LookupKind.h"

#include <QString>

namespace zelvar {

// A click on the start button: the two preconditions, then one run of the selected kind.
void startBatch(BatchHost &host);

// One run of the kind over the list, from position start (0 is the first item) to its end.
void runBatch(LookupKind kind, BatchHost &host, int start = 0);
void card(BatchHost &host);
void mob(BatchHost &host);
void uid(BatchHost &host);
void ip(BatchHost &host);

// "正在查询第:  " + done + "  个"
QString progressText(int done);
// "批量查询已在第" + next + "个停止": the message of a run the user stopped.
QString stoppedText(int next);

} // namespace zelvar
