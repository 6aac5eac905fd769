// The workbook writer opened from its module at the first export: the program's own.
#include "lookup/Workbook.h"

#include "service/Module.h"

namespace zelvar {

WorkbookOpener workbookOpener()
{
    // The export runs beside the window: the first call opens the module, once.
    static const WorkbookOpener opener = [] {
        auto *entry =
            reinterpret_cast<void *(*)()>(openModuleEntry("zelvar-workbook.so", "zelvar_workbook_module"));
        return entry ? reinterpret_cast<WorkbookOpener>(entry()) : nullptr;
    }();
    return opener;
}

} // namespace zelvar
