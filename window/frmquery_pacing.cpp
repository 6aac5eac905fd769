// The query window's pacing handler: checks the delay box on every change (Text5).
#include "window/frmquery.h"

namespace zelvar {

void frmquery::Text5_Change()
{
    // Filled in by the pacing work.
}

} // namespace zelvar
