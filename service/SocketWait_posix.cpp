// The short socket wait on poll().
#include "service/SocketWait.h"

#include <poll.h>

namespace zelvar {

bool waitForSockets(std::vector<SocketWatch> &sockets, int timeoutMs)
{
    std::vector<pollfd> fds;
    fds.reserve(sockets.size());
    for (const SocketWatch &watch : sockets)
        fds.push_back({watch.socket, short((watch.in ? POLLIN : 0) | (watch.out ? POLLOUT : 0)), 0});
    // poll() on no descriptors sleeps for the time-out, which is what an empty set asks for.
    if (::poll(fds.data(), nfds_t(fds.size()), timeoutMs) <= 0)
        return false;
    for (size_t i = 0; i < fds.size(); ++i) {
        const short revents = fds[i].revents;
        sockets[i].ready = ((revents & (POLLIN | POLLHUP)) ? CURL_CSELECT_IN : 0) |
                           ((revents & POLLOUT) ? CURL_CSELECT_OUT : 0) |
                           ((revents & POLLERR) ? CURL_CSELECT_ERR : 0);
    }
    return true;
}

} // namespace zelvar
