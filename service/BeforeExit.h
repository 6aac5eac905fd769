// Work that must be done even when the program is ended from under its event loop. Qt's X11
// platform plugin calls exit() from the event loop when the connection to the display breaks
// (any event loop, a request's wait included), and Qt has no hook for it; the functions that
// exit() calls (atexit) still run, with the whole stack of the interrupted code still in place.
#pragma once

#include <functional>

namespace zelvar {

// While one lives, an exit() runs its work first (the latest made first, then the ones before
// it). Made and dropped in the order of a stack, on the thread that calls exit().
class BeforeExit {
public:
    explicit BeforeExit(std::function<void()> work);
    ~BeforeExit();
    BeforeExit(const BeforeExit &) = delete;
    BeforeExit &operator=(const BeforeExit &) = delete;

private:
    std::function<void()> m_work;
    BeforeExit *m_previous;
};

} // namespace zelvar
