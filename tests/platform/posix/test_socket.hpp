#pragma once

// The POSIX side of the listening-socket tests: a socket of this process and what the
// owner table says of it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "platform/listening_socket.hpp"

namespace korvel::testing {

// A socket of this process bound to address:port, listening or not.
class Socket {
public:
    Socket(int family, const char* address, std::uint16_t port, bool listening) {
        fd_ = socket(family, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (family == AF_INET) {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            inet_pton(AF_INET, address, &a.sin_addr);
            ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        } else {
            int off = 0;
            setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(port);
            inet_pton(AF_INET6, address, &a.sin6_addr);
            ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        }
        if (ok_ && listening) ok_ = listen(fd_, 8) == 0;
    }
    ~Socket() { close(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

inline int this_process_id() { return static_cast<int>(getpid()); }

// The socket table names every holder here.
inline bool table_names_no_owner(const platform::ListeningSocketOwner&) { return false; }

// A listener on the IPv4-mapped address is one of the cases in this form.
inline constexpr bool checks_mapped_ipv4_listener = true;

}  // namespace korvel::testing
