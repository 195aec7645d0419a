/*
 * Probes whether a port can be listened on, and wraps one IPv4 client connection whose descriptor
 * has a single owner. A stream comes from connect, which hands it back in blocking mode, so sends
 * and receives wait in the kernel; a receive waits without limit unless set_receive_timeout was
 * called. System failures travel as Result errors built from errno, with time-outs as a kind of
 * their own.
 */
#include "platform/tcp.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/ipv4_address.hpp"
#include "platform/os_error.hpp"
#include "platform/posix/unique_fd.hpp"

namespace korvel::platform {
namespace {

bool set_blocking(int fd, bool blocking) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    // Changes the one bit and keeps the other status flags, because F_SETFL replaces the whole
    // set.
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(fd, F_SETFL, flags) == 0;
}

}  // namespace

// The socket is closed on return, so success says only that the port was free at that moment and
// reserves nothing for the caller.
support::Result<void> probe_listen(std::string_view ipv4, std::uint16_t port, int backlog) {
    auto address = ipv4_socket_address(ipv4, port);
    if (!address) return std::unexpected(address.error());
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::unexpected(os_error(errno));
    // Linux refuses a plain bind while connections of an earlier listener linger in
    // TIME_WAIT (for a minute after every backend that served a page); SO_REUSEADDR lifts
    // only that and, unlike on Windows, still refuses while any socket listens there. So
    // this is the Windows default behaviour of a bind without options.
    int reuse = 1;
    if (setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0)
        return std::unexpected(os_error(errno));
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        listen(fd.get(), backlog) != 0)
        return std::unexpected(os_error(errno));
    return {};
}

TcpStream::TcpStream(TcpStream&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
    // Moving a stream onto itself would otherwise close its own connection.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

TcpStream::~TcpStream() { close(); }

// fd_ becomes -1 before the descriptor is closed, so a second close, or the destructor after one,
// does nothing.
void TcpStream::close() { UniqueFd(std::exchange(fd_, -1)).reset(); }

support::Result<TcpStream> TcpStream::connect(std::string_view ipv4, std::uint16_t port,
                                              std::chrono::milliseconds timeout) {
    auto address = ipv4_socket_address(ipv4, port);
    if (!address) return std::unexpected(address.error());
    // The stream owns the socket from here on, so each early return below closes it.
    TcpStream stream(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (stream.fd_ < 0) return std::unexpected(os_error(errno));

    // Non-blocking only for the connect call, so that it can be given a time-out.
    if (!set_blocking(stream.fd_, false)) return std::unexpected(os_error(errno));
    int result = ::connect(stream.fd_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    // Saved at once, because the fcntl calls in set_blocking may overwrite errno.
    int connect_error = result == 0 ? 0 : errno;
    if (!set_blocking(stream.fd_, true)) return std::unexpected(os_error(errno));
    if (result == 0) return stream;
    // EINPROGRESS means the handshake goes on in the background; any other error is final.
    if (connect_error != EINPROGRESS) return std::unexpected(os_error(connect_error));

    // The socket turns writable when the attempt is over, whether it succeeded or failed, so
    // readiness alone does not prove a connection.
    pollfd waiting{stream.fd_, POLLOUT, 0};
    int ready = poll(&waiting, 1, static_cast<int>(timeout.count()));
    if (ready < 0) return std::unexpected(os_error(errno));
    if (ready == 0) return support::fail(support::ErrorKind::Timeout, "connection timed out", ETIMEDOUT);
    // SO_ERROR holds the outcome of the finished attempt: 0 when connected, else an errno value
    // such as ECONNREFUSED.
    int pending = 0;
    socklen_t length = sizeof pending;
    if (getsockopt(stream.fd_, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) return std::unexpected(os_error(errno));
    if (pending != 0) return std::unexpected(os_error(pending));
    return stream;
}

support::Result<void> TcpStream::set_receive_timeout(std::chrono::milliseconds timeout) {
    timeval value{};
    // 1500 ms becomes 1 s and 500000 us. A value of zero turns the limit off, so receive then
    // waits indefinitely.
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0) return std::unexpected(os_error(errno));
    return {};
}

support::Result<void> TcpStream::send_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a peer that has gone must not raise SIGPIPE in the shell.
        ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0) return std::unexpected(os_error(errno));
        if (sent == 0) return support::fail(support::ErrorKind::Os, "the send took no bytes");
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

support::Result<std::size_t> TcpStream::receive(std::span<char> buffer) {
    for (;;) {
        ssize_t received = ::recv(fd_, buffer.data(), buffer.size(), 0);
        // Zero is a success too: with a buffer that is not empty, it means the peer has ended its
        // side.
        if (received >= 0) return static_cast<std::size_t>(received);
        if (errno == EINTR) continue;
        // On a blocking socket this error means that the receive limit ran out before any data
        // came.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return support::fail(support::ErrorKind::Timeout, "receive timed out", errno);
        return std::unexpected(os_error(errno));
    }
}

}  // namespace korvel::platform
