// The processor time this process has used so far, in milliseconds, on each system.
#pragma once

#include <QtGlobal>

#ifdef _WIN32
#include <windows.h>
#else
#include <ctime>
#endif

namespace zelvar::test {

inline double processCpuMs()
{
#ifdef _WIN32
    // clock() counts wall time there; the kernel's account of the process is what is wanted.
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    const auto ticks = [](const FILETIME &t) {
        return double((quint64(t.dwHighDateTime) << 32) | t.dwLowDateTime); // 100 ns units
    };
    return (ticks(kernel) + ticks(user)) / 10000.0;
#else
    return 1000.0 * double(std::clock()) / CLOCKS_PER_SEC;
#endif
}

} // namespace zelvar::test
