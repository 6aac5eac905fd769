// Waiting a short while on a transfer's sockets without the event loop, the system's own way.
#pragma once

#include <curl/curl.h>
#include <vector>

namespace zelvar {

struct SocketWatch {
    curl_socket_t socket = CURL_SOCKET_BAD;
    bool in = false;  // wait for data (or the peer's close)
    bool out = false; // wait for room to send
    int ready = 0;    // after the wait: CURL_CSELECT_IN, _OUT and _ERR bits
};

// Sleeps until one of the sockets is ready or timeoutMs have passed, and marks what is ready.
// An empty set sleeps the whole time. False when nothing became ready (time-out or error).
bool waitForSockets(std::vector<SocketWatch> &sockets, int timeoutMs);

} // namespace zelvar
