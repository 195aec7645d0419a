#include "platform/listening_socket.hpp"

// winsock2.h before windows.h, which would otherwise bring the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/ipv4_address.hpp"
#include "platform/os_error.hpp"
#include "platform/win32/unique_handle.hpp"

namespace korvel::platform {
namespace {

// The tables grow while they are read; a few retries take a table that grew in between.
constexpr int kTableAttempts = 4;
// Far beyond the listening sockets of any machine; a bound against a table that is garbage.
constexpr DWORD kMaxTableBytes = 64u << 20;

// The listening rows of one address family with their owners' process ids.
support::Result<std::vector<unsigned char>> listener_table(ULONG family) {
    std::vector<unsigned char> table(16 * 1024);
    for (int attempt = 0; attempt < kTableAttempts; ++attempt) {
        DWORD size = static_cast<DWORD>(table.size());
        DWORD result = GetExtendedTcpTable(table.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
        if (result == NO_ERROR) return table;
        if (result != ERROR_INSUFFICIENT_BUFFER || size > kMaxTableBytes) return std::unexpected(os_error(static_cast<int>(result)));
        table.resize(size + 4096);
    }
    return std::unexpected(os_error(ERROR_INSUFFICIENT_BUFFER, "cannot read the TCP table"));
}

std::uint16_t table_port(DWORD port) { return ntohs(static_cast<u_short>(port & 0xffff)); }

bool has_local_address(const MIB_TCPROW_OWNER_PID& row, std::uint32_t address) { return row.dwLocalAddr == address; }

bool has_local_address(const MIB_TCP6ROW_OWNER_PID& row, const std::array<UCHAR, 16>& address) {
    return std::memcmp(row.ucLocalAddr, address.data(), address.size()) == 0;
}

// The owner of the listening row of one family's table (MIB_TCPTABLE_OWNER_PID or
// MIB_TCP6TABLE_OWNER_PID) whose local address is one of addresses, earlier ones preferred
// (a connection goes to the listener on its exact address before a wildcard).
template <class Table, class Address>
support::Result<std::optional<DWORD>> listener_owner(ULONG family, const std::vector<Address>& addresses,
                                                     std::uint16_t port) {
    auto bytes = listener_table(family);
    if (!bytes) return std::unexpected(bytes.error());
    const auto* table = reinterpret_cast<const Table*>(bytes->data());
    std::size_t best = addresses.size();
    std::optional<DWORD> owner;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const auto& row = table->table[i];
        if (row.dwState != MIB_TCP_STATE_LISTEN || table_port(row.dwLocalPort) != port) continue;
        for (std::size_t k = 0; k < addresses.size() && k < best; ++k) {
            if (has_local_address(row, addresses[k])) {
                best = k;
                owner = row.dwOwningPid;
                break;
            }
        }
    }
    return owner;
}

// The user a process runs as, from its access token, as the bytes of its SID.
std::optional<std::vector<unsigned char>> process_user(HANDLE process) {
    HANDLE raw_token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw_token)) return std::nullopt;
    win32::UniqueHandle token(raw_token);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0 || size > 64 * 1024) return std::nullopt;
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return std::nullopt;
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    if (!IsValidSid(sid)) return std::nullopt;
    const auto* first = static_cast<const unsigned char*>(sid);
    return std::vector<unsigned char>(first, first + GetLengthSid(sid));
}

bool runs_as_this_user(DWORD pid) {
    auto ours = process_user(GetCurrentProcess());
    win32::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    // Another user's process may not be opened at all.
    if (!ours || !process) return false;
    auto theirs = process_user(process.get());
    return theirs && *theirs == *ours;
}

}  // namespace

support::Result<ListeningSocketOwner> listening_socket_owner(std::string_view ipv4, std::uint16_t port) {
    auto parsed = parse_ipv4(ipv4);
    if (!parsed) return std::unexpected(parsed.error());
    const in_addr address = *parsed;

    std::array<UCHAR, 16> mapped{};
    mapped[10] = 0xff;
    mapped[11] = 0xff;
    std::memcpy(&mapped[12], &address, 4);
    std::array<UCHAR, 16> ipv6_any{};

    auto found = listener_owner<MIB_TCPTABLE_OWNER_PID>(AF_INET, std::vector<std::uint32_t>{address.s_addr, INADDR_ANY},
                                                        port);
    if (found && !*found) found = listener_owner<MIB_TCP6TABLE_OWNER_PID>(AF_INET6, std::vector{mapped, ipv6_any}, port);
    if (!found) return std::unexpected(found.error());
    const std::optional<DWORD> pid = *found;
    if (!pid)
        return support::fail(support::ErrorKind::NotFound,
                             "nothing listens at " + std::string(ipv4) + ":" + std::to_string(port));

    ListeningSocketOwner owner;
    owner.same_user = runs_as_this_user(*pid);
    // Id 0 is the system's idle process, which holds no socket of its own.
    if (*pid != 0) owner.process_ids.push_back(static_cast<int>(*pid));
    return owner;
}

}  // namespace korvel::platform
