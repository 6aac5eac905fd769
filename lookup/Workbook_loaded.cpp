// The workbook writer opened from its module at the first export: the program's own.
#include "lookup/Workbook.h"

#include "service/Module.h"

namespace zelvar {

WorkbookOpener workbookOpener()
{
    // The export runs beside the window: the first call opens the module, once.
    static const WorkbookOpener opener =
        reinterpret_cast<WorkbookOpener>(openModule("zelvar-workbook.so", "zelvar_workbook_module"));
    return opener;
}

} // namespace zelvar
