#pragma once
// Who holds the TCP socket that listens at a local address, so that a program answering
// there can be told from one of our own.

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace korvel::platform {

struct ListeningSocketOwner {
    // The socket was made by the user this process runs as.
    bool same_user = false;
    // The processes holding it, as far as this process may look (another user's are hidden).
    std::vector<int> process_ids;
};

// The socket that takes connections to ipv4:port: one listening on exactly that address, or
// on the wildcard address, IPv6 ones that take IPv4 connections included. NotFound while
// nothing listens there.
support::Result<ListeningSocketOwner> listening_socket_owner(std::string_view ipv4, std::uint16_t port);

}  // namespace korvel::platform
