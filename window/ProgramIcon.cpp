// Registers the compiled-in resources once and hands out the program icon.
#include "window/ProgramIcon.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerProgramResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(zelvar);
        return true;
    }();
    (void)registered;
}

namespace zelvar {

QIcon programIcon()
{
    registerProgramResources();
    return QIcon(QStringLiteral(":/zelvar.svg"));
}

} // namespace zelvar
