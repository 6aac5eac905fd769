// Tells a `perf stat --control fifo:CTL,ACK -D -1` around this process when to count: the
// FIFOs are named by ZELVAR_BENCH_PERF_CTL and ZELVAR_BENCH_PERF_ACK; without them nothing is done.
// Lets the batch benchmark count system calls and context switches of the run alone, not of the
// start, the sign-in and the import before it.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zelvar::bench {

class PerfWindow {
public:
    PerfWindow()
    {
        const char *ctl = std::getenv("ZELVAR_BENCH_PERF_CTL");
        const char *ack = std::getenv("ZELVAR_BENCH_PERF_ACK");
        if (!ctl || !ack || !*ctl || !*ack)
            return;
        m_ctl = ::open(ctl, O_WRONLY | O_CLOEXEC);
        m_ack = ::open(ack, O_RDONLY | O_CLOEXEC);
    }
    ~PerfWindow()
    {
        if (m_ctl >= 0)
            ::close(m_ctl);
        if (m_ack >= 0)
            ::close(m_ack);
    }
    PerfWindow(const PerfWindow &) = delete;
    PerfWindow &operator=(const PerfWindow &) = delete;

    void enable() { command("enable\n"); }
    void disable() { command("disable\n"); }

private:
    // Waits for perf's "ack", so that what follows is (or is no longer) counted.
    void command(const char *text)
    {
        if (m_ctl < 0 || m_ack < 0)
            return;
        if (::write(m_ctl, text, std::strlen(text)) < 0)
            return;
        char reply[16];
        (void)!::read(m_ack, reply, sizeof reply);
    }

    int m_ctl = -1;
    int m_ack = -1;
};

} // namespace zelvar::bench
