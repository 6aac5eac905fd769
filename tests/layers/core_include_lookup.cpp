// Must compile against the lookup library: its own headers and Qt Core are all it offers.
#include "lookup/BatchRun.h"
#include "lookup/SingleQuery.h"

#include <QString>

int main()
{
    return zelvar::progressText(1).isEmpty() ? 1 : 0;
}
