// The query window's batch handler: starts a batch run (Command5, "开始查询").
#include "window/frmquery.h"

namespace zelvar {

void frmquery::Command5_Click()
{
    // Filled in by the batch work.
}

} // namespace zelvar
