// The workbook writer linked in: what the tests and the Windows program use.
#include "lookup/Workbook.h"

namespace zelvar {

WorkbookOpener workbookOpener()
{
    return &openXlsxWorkbook;
}

} // namespace zelvar
