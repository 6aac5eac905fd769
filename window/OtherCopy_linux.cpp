// The copies meet on a Unix socket in Linux's abstract namespace: nothing in the file system to
// be left behind by a copy that crashed, and the name is free again the moment it ends. Only
// a peer of the same user is answered or believed (SO_PEERCRED).
#include "window/OtherCopy.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zelvar {
namespace {

constexpr int kAnswerMs = 3000; // a copy that takes longer than this hangs
constexpr char kRequest[] = "raise\n";
constexpr char kReply[] = "shown\n";

struct Address {
    sockaddr_un address{};
    socklen_t length = 0;
};

// "\0zelvar-<key>": abstract, so no file stands for it.
Address socketAddress()
{
    Address a;
    a.address.sun_family = AF_UNIX;
    const QByteArray name = QByteArrayLiteral("zelvar-") + runningCopyKey();
    std::memcpy(a.address.sun_path + 1, name.constData(), size_t(name.size()));
    a.length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
    return a;
}

bool sameUser(int fd)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
}

// The running copy's side of one later start: its request, then the window raised and the
// reply. Each connection has a notifier of its own, so a slow peer holds nothing up.
void answer(int fd)
{
    auto *readable = new QSocketNotifier(fd, QSocketNotifier::Read, qApp);
    QObject::connect(readable, &QSocketNotifier::activated, readable, [readable, fd] {
        char request[sizeof kRequest] = {};
        const ssize_t got = ::recv(fd, request, sizeof request - 1, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        readable->setEnabled(false);
        if (got == ssize_t(sizeof kRequest - 1) && std::memcmp(request, kRequest, size_t(got)) == 0) {
            raiseForOtherStart();
            (void)!::send(fd, kReply, sizeof kReply - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
        }
        ::close(fd);
        readable->deleteLater();
    });
}

void listenFor(int listening)
{
    auto *incoming = new QSocketNotifier(listening, QSocketNotifier::Read, qApp);
    QObject::connect(incoming, &QSocketNotifier::activated, incoming, [listening] {
        for (;;) {
            const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                return;
            if (sameUser(fd))
                answer(fd);
            else
                ::close(fd);
        }
    });
}

// The later start's side: true when the copy at the other end said it raised its window.
bool askToRaise(int fd)
{
    if (!sameUser(fd) ||
        ::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) != ssize_t(sizeof kRequest - 1))
        return false;
    char reply[sizeof kReply] = {};
    qsizetype got = 0;
    pollfd wait{fd, POLLIN, 0};
    while (got < qsizetype(sizeof kReply - 1) && ::poll(&wait, 1, kAnswerMs) > 0) {
        const ssize_t n = ::recv(fd, reply + got, sizeof kReply - 1 - size_t(got), 0);
        if (n <= 0)
            break;
        got += n;
    }
    return got == qsizetype(sizeof kReply - 1) && std::memcmp(reply, kReply, size_t(got)) == 0;
}

} // namespace

bool handOverToRunningCopy()
{
    const Address address = socketAddress();
    // Twice at most: a copy that starts at the same moment may take the name between the two.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address.address), address.length) == 0) {
            const bool raised = askToRaise(fd);
            ::close(fd);
            return raised; // one that does not answer keeps the name: this copy answers no one
        }
        ::close(fd);
        const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listening < 0)
            return false;
        if (::bind(listening, reinterpret_cast<const sockaddr *>(&address.address), address.length) == 0 &&
            ::listen(listening, 8) == 0) {
            listenFor(listening); // open for the program's life
            return false;
        }
        const int why = errno;
        ::close(listening);
        if (why != EADDRINUSE)
            return false;
    }
    return false;
}

} // namespace zelvar
