#include "platform/listening_socket.hpp"

#include <dirent.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/ipv4_address.hpp"
#include "platform/os_error.hpp"

namespace korvel::platform {
namespace {

// The kernel's TCP tables (https://www.kernel.org/doc/html/latest/networking/proc_net_tcp.html):
// addresses as the raw 32-bit words of the address in hex, the port in hex, state 0A for
// a listening socket, then the owner's uid and the socket's inode.
constexpr std::string_view kListenState = "0A";

struct SocketRow {
    unsigned uid = 0;
    unsigned long inode = 0;
};

std::string hex_word(std::uint32_t word) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", word);
    return text;
}

std::string table_address(const void* bytes, std::size_t words, std::uint16_t port) {
    std::string text;
    for (std::size_t i = 0; i < words; ++i) {
        std::uint32_t word = 0;
        std::memcpy(&word, static_cast<const unsigned char*>(bytes) + 4 * i, 4);
        text += hex_word(word);
    }
    char port_text[6];
    std::snprintf(port_text, sizeof port_text, "%04X", port);
    return text + ":" + port_text;
}

// The listening row whose local address is one of addresses, earlier ones preferred.
std::optional<SocketRow> find_listener(const char* table, const std::vector<std::string>& addresses) {
    std::size_t best = addresses.size();
    std::ifstream in(table);
    std::string line;
    std::optional<SocketRow> found;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        SocketRow row;
        std::string timeout;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> row.uid >> timeout >>
              row.inode))
            continue;
        if (state != kListenState) continue;
        for (std::size_t i = 0; i < addresses.size() && i < best; ++i) {
            if (local == addresses[i]) {
                best = i;
                found = row;
                break;
            }
        }
    }
    return found;
}

std::vector<int> socket_holders(unsigned long inode) {
    std::vector<int> holders;
    const std::string target = "socket:[" + std::to_string(inode) + "]";
    DIR* proc = opendir("/proc");
    if (!proc) return holders;
    while (dirent* process = readdir(proc)) {
        std::string name = process->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string fd_dir = "/proc/" + name + "/fd";
        DIR* fds = opendir(fd_dir.c_str());
        if (!fds) continue;  // another user's process, or one that has just ended
        while (dirent* fd = readdir(fds)) {
            if (fd->d_name[0] == '.') continue;
            std::array<char, 64> link{};
            ssize_t length = readlink((fd_dir + "/" + fd->d_name).c_str(), link.data(), link.size() - 1);
            if (length > 0 && std::string_view(link.data(), static_cast<std::size_t>(length)) == target) {
                holders.push_back(std::atoi(name.c_str()));
                break;
            }
        }
        closedir(fds);
    }
    closedir(proc);
    return holders;
}

}  // namespace

support::Result<ListeningSocketOwner> listening_socket_owner(std::string_view ipv4, std::uint16_t port) {
    auto parsed = parse_ipv4(ipv4);
    if (!parsed) return std::unexpected(parsed.error());
    const in_addr address = *parsed;

    in_addr any{};
    in6_addr mapped{};
    mapped.s6_addr[10] = 0xff;
    mapped.s6_addr[11] = 0xff;
    std::memcpy(&mapped.s6_addr[12], &address, 4);
    in6_addr ipv6_any{};
    // Most specific first: a connection goes to the listener on its exact address before
    // one on a wildcard.
    std::vector<std::string> ipv4_rows{table_address(&address, 1, port), table_address(&any, 1, port)};
    std::vector<std::string> ipv6_rows{table_address(&mapped, 4, port), table_address(&ipv6_any, 4, port)};

    auto row = find_listener("/proc/net/tcp", ipv4_rows);
    if (!row) row = find_listener("/proc/net/tcp6", ipv6_rows);
    if (!row)
        return support::fail(support::ErrorKind::NotFound,
                             "nothing listens at " + std::string(ipv4) + ":" + std::to_string(port));

    ListeningSocketOwner owner;
    owner.same_user = row->uid == geteuid();
    // Inode 0: the socket is not (or no longer) anyone's file.
    if (row->inode != 0) owner.process_ids = socket_holders(row->inode);
    return owner;
}

}  // namespace korvel::platform
