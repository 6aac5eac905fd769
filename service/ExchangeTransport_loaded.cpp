// The transport opened from its module at the first exchange: the program's own.
#include "service/ExchangeTransport.h"

#include "service/Module.h"

#include <atomic>

namespace zelvar {
namespace {

std::atomic<ExchangeTransport *> s_open{nullptr};

} // namespace

ExchangeTransport *exchangeTransport()
{
    static ExchangeTransport *const transport = [] {
        auto *opened =
            static_cast<ExchangeTransport *>(openModule("zelvar-exchange.so", "zelvar_exchange_module"));
        s_open = opened;
        return opened;
    }();
    return transport;
}

ExchangeTransport *exchangeTransportIfOpen()
{
    return s_open;
}

} // namespace zelvar
