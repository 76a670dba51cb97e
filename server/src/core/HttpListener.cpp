/*
 * Accepts TCP connections on a thread of its own and hands each descriptor to a callback.
 * Listening sets up the socket and an eventfd, then starts the thread, which sleeps in poll() on
 * both; closing writes to the eventfd and joins the thread. Both callbacks run on that thread, so
 * they must not close the listener, which would make the thread join itself.
 */
#include "core/HttpListener.h"

#include "core/Log.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

HttpListener::HttpListener(std::function<void(int)> take, std::function<bool()> mayAccept)
    : m_take(std::move(take)), m_mayAccept(std::move(mayAccept))
{
}

HttpListener::~HttpListener()
{
    close();
}

// Returns the port actually bound, or 0 on failure. `error` must not be null, as a failure writes
// to it. With port 0 the kernel picks a free one, which getsockname() reads back.
quint16 HttpListener::listen(const QHostAddress &address, quint16 port, QString *error)
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    const bool any = address == QHostAddress(QHostAddress::Any);
    if (address.protocol() == QAbstractSocket::IPv6Protocol || any) {
        family = AF_INET6;
        auto *a = reinterpret_cast<sockaddr_in6 *>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        const Q_IPV6ADDR ip = any ? Q_IPV6ADDR{} : address.toIPv6Address();
        std::memcpy(&a->sin6_addr, &ip, sizeof ip);
        length = sizeof *a;
    } else if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *a = reinterpret_cast<sockaddr_in *>(&storage);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        // toIPv4Address() gives host byte order and needs htonl(); the IPv6 bytes above are
        // already in network order.
        a->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof *a;
    } else {
        *error = QStringLiteral("not an address");
        return 0;
    }
    // The message is built before close(), whose system calls could overwrite errno.
    const auto fail = [&](const char *what) {
        *error = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        close();
        return quint16(0);
    };
    m_fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return fail("socket");
    const int on = 1, off = 0;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Lets the one IPv6 socket take IPv4 clients too; this has to be set before bind().
    if (any)
        ::setsockopt(m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&storage), length) != 0)
        return fail("bind");
    // The kernel takes the smaller of this and its own ceiling (somaxconn).
    if (::listen(m_fd, kBacklog) != 0)
        return fail("listen");
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&bound), &boundLength) != 0)
        return fail("getsockname");
    const quint16 actual = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port)
                                                       : ntohs(reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0)
        return fail("eventfd");
    // Started last, so that no failure above leaves a thread running and run() finds both
    // descriptors ready.
    m_thread = std::thread([this] { run(); });
    return actual;
}

void HttpListener::close()
{
    if (m_thread.joinable()) {
        const quint64 one = 1;
        // Nothing reads the eventfd, so it stays readable and stops the thread even if poll() is
        // entered only later.
        [[maybe_unused]] const auto n = ::write(m_wake, &one, sizeof one);
        // The descriptors are closed only after the join, because run() still uses them until
        // then.
        m_thread.join();
    }
    if (m_wake >= 0)
        ::close(m_wake);
    if (m_fd >= 0)
        ::close(m_fd);
    // With both at -1, a second call, such as the destructor's, does nothing.
    m_wake = m_fd = -1;
}

void HttpListener::run()
{
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
    // After running out of descriptors, a pause before the next try (the
    // queue waits in the kernel meanwhile).
    int pauseMs = 0;
    bool warned = false;
    for (;;) {
        // poll() skips a negative descriptor. During a pause the waiting connections would
        // otherwise end the wait at once, while the eventfd can still cut it short.
        fds[0].fd = pauseMs > 0 ? -1 : m_fd;
        fds[0].revents = fds[1].revents = 0;
        const int ready = ::poll(fds, 2, pauseMs > 0 ? pauseMs : -1);
        if (ready < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        pauseMs = 0;
        for (;;) {
            if (m_mayAccept && !m_mayAccept()) {
                pauseMs = 5;
                break;
            }
            const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                warned = false;
                // The descriptor now belongs to the callback; it is not closed here.
                m_take(fd);
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            // A connection that failed before it was taken (Linux passes
            // its network error on): the next one.
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO || errno == ENETDOWN
                || errno == ENOPROTOOPT || errno == EHOSTDOWN || errno == ENONET || errno == EHOSTUNREACH
                || errno == EOPNOTSUPP || errno == ENETUNREACH || errno == EPERM)
                continue;
            // Out of descriptors or memory (or worse): again in a moment.
            if (!warned)
                klog::warn(QStringLiteral("cannot accept connections for now: %1")
                               .arg(QString::fromLocal8Bit(std::strerror(errno))));
            // Cleared by the next successful accept, so a run of failures logs one warning, not
            // one every 100 ms.
            warned = true;
            pauseMs = 100;
            break;
        }
    }
}
