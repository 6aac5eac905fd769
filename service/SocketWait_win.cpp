// The short socket wait on WSAPoll().
#include "service/SocketWait.h"

#include <winsock2.h>
#include <windows.h>

namespace zelvar {

bool waitForSockets(std::vector<SocketWatch> &sockets, int timeoutMs)
{
    // WSAPoll fails at once on an empty set (WSAEINVAL) instead of sleeping: a transfer that
    // waits only on libcurl's timer (a name being resolved) would spin. Sleep instead.
    if (sockets.empty()) {
        if (timeoutMs > 0)
            ::Sleep(DWORD(timeoutMs));
        return false;
    }
    std::vector<WSAPOLLFD> fds;
    fds.reserve(sockets.size());
    for (const SocketWatch &watch : sockets) {
        WSAPOLLFD fd{};
        fd.fd = watch.socket;
        fd.events = short((watch.in ? POLLRDNORM : 0) | (watch.out ? POLLWRNORM : 0));
        fds.push_back(fd);
    }
    if (::WSAPoll(fds.data(), ULONG(fds.size()), timeoutMs) <= 0)
        return false;
    for (size_t i = 0; i < fds.size(); ++i) {
        const short revents = fds[i].revents;
        sockets[i].ready = ((revents & (POLLRDNORM | POLLHUP)) ? CURL_CSELECT_IN : 0) |
                           ((revents & POLLWRNORM) ? CURL_CSELECT_OUT : 0) |
                           ((revents & (POLLERR | POLLNVAL)) ? CURL_CSELECT_ERR : 0);
    }
    return true;
}

} // namespace zelvar
