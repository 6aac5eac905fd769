// The program's own icon, shared by both windows.
#pragma once

#include <QIcon>

namespace zelvar {

// The icon from the program's resources (registered on first use: the library is static).
QIcon programIcon();

} // namespace zelvar
