// The transport linked in: what the tests and the Windows program use.
#include "service/ExchangeTransport.h"

namespace zelvar {

ExchangeTransport *exchangeTransport()
{
    return &curlTransport();
}

ExchangeTransport *exchangeTransportIfOpen()
{
    return &curlTransport();
}

} // namespace zelvar
