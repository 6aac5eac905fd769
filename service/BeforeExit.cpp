// The atexit function, registered once, runs the work of every BeforeExit that lives.
#include "service/BeforeExit.h"

#include <cstdlib>

namespace zelvar {
namespace {

BeforeExit *s_top = nullptr;
bool s_registered = false;

} // namespace

BeforeExit::BeforeExit(std::function<void()> work) : m_work(std::move(work)), m_previous(s_top)
{
    if (!s_registered) {
        // Registered on first use, after the objects the work needs (the exchange's handles,
        // the log) were made: exit() runs it before their destructors.
        std::atexit([] {
            while (BeforeExit *top = s_top) {
                s_top = top->m_previous; // once each, even if the work calls exit() again
                if (top->m_work)
                    top->m_work();
            }
        });
        s_registered = true;
    }
    s_top = this;
}

BeforeExit::~BeforeExit()
{
    if (s_top == this)
        s_top = m_previous;
}

} // namespace zelvar
