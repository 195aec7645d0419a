#pragma once
// The Linux form's side of the HTTP client tests: libcurl's codes, the proxy from the
// standard environment variables.

#include <cstdlib>
#include <ostream>
#include <utility>
#include <vector>

#include "tests/fixtures/release_server.hpp"

namespace http_client_form {

constexpr int kCouldNotConnect = 7;  // CURLE_COULDNT_CONNECT
// The added CA joins the handshake's own check, which refuses before any request byte goes.
constexpr bool kAddedCaCheckedBeforeSending = true;

struct ProxyCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> environment;
    bool through_proxy;
};

inline void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kDeadProxy = "http://127.0.0.1:1";

inline std::vector<ProxyCase> proxy_cases() {
    return {ProxyCase{"HTTPS_PROXY", {{"HTTPS_PROXY", kDeadProxy}}, true},
            ProxyCase{"https_proxy", {{"https_proxy", kDeadProxy}}, true},
            ProxyCase{"ALL_PROXY", {{"ALL_PROXY", kDeadProxy}}, true},
            ProxyCase{"all_proxy", {{"all_proxy", kDeadProxy}}, true},
            ProxyCase{"HTTP_PROXY_is_not_for_https", {{"HTTP_PROXY", kDeadProxy}}, false},
            ProxyCase{"NO_PROXY", {{"HTTPS_PROXY", kDeadProxy}, {"NO_PROXY", "127.0.0.1"}}, false},
            ProxyCase{"no_proxy", {{"ALL_PROXY", kDeadProxy}, {"no_proxy", "localhost,127.0.0.1"}}, false}};
}

// The server is started first: it clears the proxy variables of the test's own environment.
inline void use_proxy(const ProxyCase& c, korvel_desktop::testing::ReleaseServer&) {
    for (const auto& [name, value] : c.environment) setenv(name, value, 1);
}

inline void clear_proxy() {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"})
        unsetenv(name);
}

}  // namespace http_client_form
