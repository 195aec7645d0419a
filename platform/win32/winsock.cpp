#include "platform/win32/winsock.hpp"

#include <string>

#include "platform/os_error.hpp"
#include "support/fatal.hpp"

namespace korvel::platform::win32 {

void ensure_winsock() {
    // Never cleaned up: sockets live until the process ends.
    static const int started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) support::fatal_stop("cannot start Windows Sockets: " + os_error_text(started));
}

int last_socket_error() { return WSAGetLastError(); }

UniqueSocket open_stream_socket() {
    // Receive time-outs work only on sockets made for overlapped use, as socket() makes them.
    ensure_winsock();
    return UniqueSocket(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
}

}  // namespace korvel::platform::win32
