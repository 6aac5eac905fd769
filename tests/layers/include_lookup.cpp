// Includes one header of the lookup library and nothing else; built against various libraries.
#include "lookup/BatchRun.h"

int main()
{
    return 0;
}
