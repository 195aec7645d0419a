/*
 * Tests whether an IPv4 address can be listened on, and provides a blocking TCP client stream. A
 * connection is made on a UniqueSocket, which closes it on each early return, and only a connected
 * socket is released into a TcpStream. From then on the stream owns the handle, with
 * INVALID_SOCKET meaning none. Sending and receiving rely on the blocking mode that connect
 * restores at its end.
 */
#include "platform/tcp.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>
#include <utility>

#include "platform/ipv4_address.hpp"
#include "platform/os_error.hpp"
#include "platform/win32/winsock.hpp"

namespace korvel::platform {
namespace {

// Call this directly after the failing socket call, since a later one may replace the thread's
// last error. In a return statement the error is read before the local UniqueSocket closes.
std::unexpected<support::Error> socket_failure() { return std::unexpected(os_error(win32::last_socket_error())); }

bool set_blocking(SOCKET socket, bool blocking) {
    u_long non_blocking = blocking ? 0 : 1;
    return ioctlsocket(socket, FIONBIO, &non_blocking) == 0;
}

}  // namespace

// The socket closes on return, so success reserves nothing: another process can take the port
// before the caller binds it.
support::Result<void> probe_listen(std::string_view ipv4, std::uint16_t port, int backlog) {
    auto address = ipv4_socket_address(ipv4, port);
    if (!address) return std::unexpected(address.error());
    // A bind without options: Windows refuses it while another socket holds the address,
    // and not for connections lingering after an earlier listener.
    win32::UniqueSocket socket = win32::open_stream_socket();
    if (!socket.valid()) return socket_failure();
    if (bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        listen(socket.get(), backlog) != 0)
        return socket_failure();
    return {};
}

TcpStream::TcpStream(TcpStream&& other) noexcept : socket_(std::exchange(other.socket_, INVALID_SOCKET)) {}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
    if (this != &other) {
        close();
        socket_ = std::exchange(other.socket_, INVALID_SOCKET);
    }
    return *this;
}

TcpStream::~TcpStream() { close(); }

// The temporary UniqueSocket closes the handle at the end of this statement. As socket_ is emptied
// first, a second close, or the destructor after a move, does nothing.
void TcpStream::close() { win32::UniqueSocket(std::exchange(socket_, INVALID_SOCKET)); }

support::Result<TcpStream> TcpStream::connect(std::string_view ipv4, std::uint16_t port,
                                              std::chrono::milliseconds timeout) {
    auto address = ipv4_socket_address(ipv4, port);
    if (!address) return std::unexpected(address.error());
    win32::UniqueSocket socket = win32::open_stream_socket();
    if (!socket.valid()) return socket_failure();

    // Non-blocking only for the connect call, so that it can be given a time-out.
    if (!set_blocking(socket.get(), false)) return socket_failure();
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        int error = win32::last_socket_error();
        // WSAEWOULDBLOCK means the connection attempt is under way; other errors are final.
        if (error != WSAEWOULDBLOCK) return std::unexpected(os_error(error));
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(socket.get(), &writable);
        // Winsock reports a failed connection attempt in the except set, not the write set, so
        // without this a refusal would look like a time-out.
        FD_SET(socket.get(), &failed);
        // A negative time-out becomes a single poll. 1500 ms gives 1 second and 500000
        // microseconds.
        auto ms = timeout.count() < 0 ? 0 : timeout.count();
        timeval limit{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
        int ready = select(0, nullptr, &writable, &failed, &limit);
        if (ready == SOCKET_ERROR) return socket_failure();
        if (ready == 0) return std::unexpected(os_error(WSAETIMEDOUT));
        if (FD_ISSET(socket.get(), &failed)) {
            int pending = 0;
            int length = sizeof pending;
            if (getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &length) != 0)
                return socket_failure();
            // The except set already proves failure, so a pending error of 0 must still not be
            // returned as success.
            return std::unexpected(os_error(pending != 0 ? pending : WSAECONNREFUSED));
        }
    }
    // Left non-blocking, send and recv would fail with WSAEWOULDBLOCK instead of waiting.
    if (!set_blocking(socket.get(), true)) return socket_failure();
    return TcpStream(socket.release());
}

support::Result<void> TcpStream::set_receive_timeout(std::chrono::milliseconds timeout) {
    // Windows takes this option as a DWORD of milliseconds, not a timeval; 0 means wait without
    // limit.
    DWORD value = static_cast<DWORD>(timeout.count());
    if (setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value), sizeof value) != 0)
        return socket_failure();
    return {};
}

// After an error, part of bytes may already have been sent, and the caller is not told how much.
support::Result<void> TcpStream::send_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // send takes an int length, so larger texts go out in pieces of at most 1 GiB.
        int chunk = bytes.size() > 1 << 30 ? 1 << 30 : static_cast<int>(bytes.size());
        int sent = ::send(socket_, bytes.data(), chunk, 0);
        if (sent == SOCKET_ERROR) return socket_failure();
        if (sent == 0) return support::fail(support::ErrorKind::Os, "the send took no bytes");
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

support::Result<std::size_t> TcpStream::receive(std::span<char> buffer) {
    int size = buffer.size() > 1 << 30 ? 1 << 30 : static_cast<int>(buffer.size());
    int received = ::recv(socket_, buffer.data(), size, 0);
    // Zero is a success here: for a non-empty buffer it means the peer has closed its sending
    // side.
    if (received != SOCKET_ERROR) return static_cast<std::size_t>(received);
    int error = win32::last_socket_error();
    // Given its own kind so that a caller can tell a silent peer from a broken connection.
    if (error == WSAETIMEDOUT)
        return support::fail(support::ErrorKind::Timeout, "receive timed out", error);
    return std::unexpected(os_error(error));
}

}  // namespace korvel::platform
