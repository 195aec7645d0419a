#pragma once
// IPv4 TCP on the loopback: a bind-and-listen probe and a blocking client stream.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "support/error.hpp"

namespace korvel::platform {

// Binds a fresh stream socket to ipv4:port (a literal address, no name lookup), listens
// with the given backlog and closes it at once. It fails while any socket listens there, not
// for connections that merely linger after an earlier listener. The error carries
// the system's message with its code and the matching kind (AddrInUse, AccessDenied, ...).
support::Result<void> probe_listen(std::string_view ipv4, std::uint16_t port, int backlog);

// A connected client socket, not inherited by child processes. Closed on destruction.
class TcpStream {
public:
    TcpStream() = default;
    TcpStream(TcpStream&& other) noexcept;
    TcpStream& operator=(TcpStream&& other) noexcept;
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;
    ~TcpStream();

    // Fails when the peer refuses, errs, or has not accepted within timeout.
    static support::Result<TcpStream> connect(std::string_view ipv4, std::uint16_t port,
                                              std::chrono::milliseconds timeout);
    support::Result<void> set_receive_timeout(std::chrono::milliseconds timeout);
    // Sends every byte, continuing after partial sends; a send that takes nothing fails.
    support::Result<void> send_all(std::string_view bytes);
    // One receive: the count of bytes read, 0 once the peer has closed. A time-out is an
    // error of kind Timeout.
    support::Result<std::size_t> receive(std::span<char> buffer);
    void close();

private:
#ifdef _WIN32
    explicit TcpStream(std::uintptr_t socket) : socket_(socket) {}
    std::uintptr_t socket_ = ~std::uintptr_t{0};  // SOCKET, INVALID_SOCKET when closed
#else
    explicit TcpStream(int fd) : fd_(fd) {}
    int fd_ = -1;
#endif
};

}  // namespace korvel::platform
