// Includes one header of the window library and nothing else; built against various libraries.
#include "window/Import.h"

int main()
{
    return 0;
}
