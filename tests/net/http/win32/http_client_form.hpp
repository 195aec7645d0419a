#pragma once
// The Windows form's side of the HTTP client tests: WinHTTP's codes, the proxy from the
// user's system settings (the connection settings that WinHttpGetIEProxyConfigForCurrentUser
// reads), with a fixed proxy, its bypass list or an auto-configuration script.

#include <windows.h>
#include <winhttp.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/fixtures/release_server.hpp"

namespace http_client_form {

constexpr int kCouldNotConnect = ERROR_WINHTTP_CANNOT_CONNECT;
// The chain against an added CA is checked when WinHTTP is about to send the request, and
// WinHTTP (wine's, at least) sends it even so; the system's own checks refuse before that.
constexpr bool kAddedCaCheckedBeforeSending = false;

struct ProxyCase {
    const char* name;
    const char* proxy;   // the fixed proxy, or empty
    const char* bypass;  // its bypass list, or empty
    const char* script;  // the body of an auto-configuration script served for it, or empty
    bool through_proxy;
};

inline void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kDeadProxy = "127.0.0.1:1";

inline std::vector<ProxyCase> proxy_cases() {
    return {
        ProxyCase{"fixed_proxy", kDeadProxy, "", "", true},
        ProxyCase{"fixed_proxy_bypassed", kDeadProxy, "localhost", "", false},
        ProxyCase{"script_names_a_proxy", "", "", "function FindProxyForURL(url, host) { return \"PROXY 127.0.0.1:1\"; }",
                  true},
        ProxyCase{"script_says_direct", kDeadProxy, "", "function FindProxyForURL(url, host) { return \"DIRECT\"; }",
                  false},
        ProxyCase{"none", "", "", "", false},
    };
}

constexpr const wchar_t* kConnections = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr const wchar_t* kSettingsValue = L"DefaultConnectionSettings";

inline void put_counted(std::vector<std::uint8_t>& blob, const std::string& text) {
    const auto length = static_cast<std::uint32_t>(text.size());
    for (int shift = 0; shift < 32; shift += 8) blob.push_back(static_cast<std::uint8_t>(length >> shift));
    blob.insert(blob.end(), text.begin(), text.end());
}

// The settings record: a version, a change counter, the kinds in use (2 fixed proxy,
// 4 auto-configuration script), then the proxy, the bypass list and the script's address.
inline void write_connection_settings(std::uint32_t kinds, const std::string& proxy, const std::string& bypass,
                                      const std::string& script_url) {
    std::vector<std::uint8_t> blob;
    for (const std::uint32_t word : {std::uint32_t{0x46}, std::uint32_t{1}, kinds | 1u})
        for (int shift = 0; shift < 32; shift += 8) blob.push_back(static_cast<std::uint8_t>(word >> shift));
    put_counted(blob, proxy);
    put_counted(blob, bypass);
    put_counted(blob, script_url);
    blob.resize(blob.size() + 32, 0);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExW(key, kSettingsValue, 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size()));
    RegCloseKey(key);
}

inline void use_proxy(const ProxyCase& c, korvel_desktop::testing::ReleaseServer& server) {
    std::uint32_t kinds = 0;
    std::string script_url;
    if (*c.proxy) kinds |= 2;
    if (*c.script) {
        kinds |= 4;
        const auto target = server.fresh_target("proxy.pac");
        server.route(target, korvel_desktop::testing::Reply(200, c.script)
                                 .header("Content-Type", "application/x-ns-proxy-autoconfig"));
        script_url = server.url(target, korvel_desktop::testing::ServerPort::Plain);
    }
    write_connection_settings(kinds, c.proxy, c.bypass, script_url);
}

inline void clear_proxy() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kConnections, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, kSettingsValue);
    RegCloseKey(key);
}

}  // namespace http_client_form
