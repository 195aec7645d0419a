#pragma once
// A literal IPv4 address read for the socket code of both forms, which the two socket APIs
// spell alike. Not an interface for the layers above: it brings the system's socket headers.

#ifdef _WIN32
// winsock2.h before any windows.h, which would otherwise bring the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <cstdint>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace korvel::platform {

// Dotted decimal only: no name lookup, no shortened forms.
inline support::Result<in_addr> parse_ipv4(std::string_view ipv4) {
    in_addr address{};
    std::string text(ipv4);
    if (inet_pton(AF_INET, text.c_str(), &address) != 1)
        return support::fail(support::ErrorKind::InvalidInput, "not an IPv4 address: " + text);
    return address;
}

inline support::Result<sockaddr_in> ipv4_socket_address(std::string_view ipv4, std::uint16_t port) {
    auto address = parse_ipv4(ipv4);
    if (!address) return std::unexpected(address.error());
    sockaddr_in socket_address{};
    socket_address.sin_family = AF_INET;
    socket_address.sin_port = htons(port);
    socket_address.sin_addr = *address;
    return socket_address;
}

}  // namespace korvel::platform
