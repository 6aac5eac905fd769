// Includes one header of the signin library and nothing else; built against various libraries.
#include "signin/SignIn.h"

int main()
{
    return 0;
}
