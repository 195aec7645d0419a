#pragma once

// The Windows side of the listening-socket tests: a socket of this process and what the
// owner table says of it.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>

#include "platform/listening_socket.hpp"

namespace korvel::testing {

// A socket of this process bound to address:port, listening or not.
class Socket {
public:
    Socket(int family, const char* address, std::uint16_t port, bool listening) {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
        socket_ = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
        if (family == AF_INET) {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            inet_pton(AF_INET, address, &a.sin_addr);
            ok_ = bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        } else {
            DWORD off = 0;
            setsockopt(socket_, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off), sizeof off);
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(port);
            inet_pton(AF_INET6, address, &a.sin6_addr);
            ok_ = bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        }
        if (ok_ && listening) ok_ = listen(socket_, 8) == 0;
    }
    ~Socket() {
        closesocket(socket_);
        WSACleanup();
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    bool ok() const { return ok_; }

private:
    SOCKET socket_ = INVALID_SOCKET;
    bool ok_ = false;
};

inline int this_process_id() { return static_cast<int>(GetCurrentProcessId()); }

// Wine's TCP table names no owning process (its owner id is 0), so there is no holder to check.
inline bool table_names_no_owner(const platform::ListeningSocketOwner& owner) {
    bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine && owner.process_ids.empty();
}

// The Windows cases leave the listener on the IPv4-mapped address out.
inline constexpr bool checks_mapped_ipv4_listener = false;

}  // namespace korvel::testing
