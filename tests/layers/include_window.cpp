// Includes one header of the window library and nothing else; built against various libraries.
#include "window/MessageBox.h"

int main()
{
    return 0;
}
