// The query window's import handler: imports an item file (Command3, "导入文件").
#include "window/frmquery.h"

namespace zelvar {

void frmquery::Command3_Click()
{
    // Filled in by the import work.
}

} // namespace zelvar
