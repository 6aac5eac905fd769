// The workbook writer as a module of its own, zelvar-workbook.so, with libxlsxwriter.
#include "lookup/Workbook.h"

extern "C" Q_DECL_EXPORT void *zelvar_workbook_module()
{
    return reinterpret_cast<void *>(&zelvar::openXlsxWorkbook);
}
