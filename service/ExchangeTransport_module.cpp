// The transport as a module of its own, zelvar-exchange.so, with libcurl and libproxy.
#include "service/ExchangeTransport.h"

extern "C" Q_DECL_EXPORT void *zelvar_exchange_module()
{
    return &zelvar::curlTransport();
}
