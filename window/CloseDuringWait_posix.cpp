// Elsewhere than on Windows a close is no input that a request's wait holds back.
#include "window/CloseDuringWait.h"

namespace zelvar {

void letClosesThroughWaits() {}

} // namespace zelvar
