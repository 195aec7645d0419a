#pragma once
// What the Windows tests of backend/ share: bundles of the test backend, this process's
// environment, a HostApp without windows, a Winsock listener.

#include <winsock2.h>
#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/host_app.hpp"
#include "tests/fixtures/win32/backend_fixture.hpp"
#include "tests/support/headless_window_system.hpp"

namespace korvel::testing {

inline std::string utf8(const std::filesystem::path& path) {
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

inline std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Sets (or, with no value, removes) a variable of this process, which children inherit.
inline void set_env(const std::string& name, const std::string& value) {
    SetEnvironmentVariableW(wide(name).c_str(), value.empty() ? nullptr : wide(value).c_str());
}

// Lays out a complete bundle: dir\korvel-server.exe (a copy of the test backend) and
// dir\_internal\python312.dll.
inline void make_bundle(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "_internal");
    std::filesystem::copy_file(test_backend_program(), dir / "korvel-server.exe");
    write_text(dir / "_internal" / "python312.dll", "");
}

// An application built on a window system that records its dialogs.
inline host::HostApp app_without_windows(std::shared_ptr<RecordedDialogs> dialogs) {
    host::HostAppBuilder builder(std::make_unique<HeadlessWindowSystem>(std::move(dialogs)));
    return *builder.build(host::EmbeddedConfig{});
}

// A socket of this process listening on 127.0.0.1:port.
class Listener {
public:
    explicit Listener(std::uint16_t port) {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(socket_, 8) == 0;
        int length = sizeof address;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() {
        closesocket(socket_);
        WSACleanup();
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    bool ok() const { return ok_; }
    std::uint16_t port() const { return port_; }
    SOCKET socket() const { return socket_; }

private:
    SOCKET socket_ = INVALID_SOCKET;
    bool ok_ = false;
    std::uint16_t port_ = 0;
};

}  // namespace korvel::testing
