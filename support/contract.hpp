#pragma once
// The product's own facts, stated once: the main window, where the backend listens and how
// it is asked for its health, and the page commands. Every layer derives from these.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvel::contract {

// The window the shell opens at start-up; the only window that gets the command bridge.
inline constexpr std::string_view kMainWindowLabel = "main";

namespace detail {

// The parts, one after another, with a terminating NUL so that the text is also a C string.
template <const std::string_view&... Parts>
inline constexpr auto kJoinedStorage = [] {
    std::array<char, (Parts.size() + ... + 0) + 1> out{};
    std::size_t at = 0;
    ((std::ranges::copy(Parts, out.begin() + at), at += Parts.size()), ...);
    return out;
}();

template <const std::string_view&... Parts>
inline constexpr std::string_view kJoined{kJoinedStorage<Parts...>.data(), kJoinedStorage<Parts...>.size() - 1};

template <std::uint32_t N>
inline constexpr auto kDecimalStorage = [] {
    constexpr std::size_t count = [] {
        std::size_t digits = 1;
        for (auto n = N; n >= 10; n /= 10) ++digits;
        return digits;
    }();
    std::array<char, count> out{};
    auto n = N;
    for (std::size_t i = count; i-- > 0; n /= 10) out[i] = static_cast<char>('0' + n % 10);
    return out;
}();

template <std::uint32_t N>
inline constexpr std::string_view kDecimal{kDecimalStorage<N>.data(), kDecimalStorage<N>.size()};

inline constexpr std::string_view kGet = "GET ";
inline constexpr std::string_view kHostHeader = " HTTP/1.1\r\nHost: ";
inline constexpr std::string_view kRequestEnd = "\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view kHttp = "http://";
inline constexpr std::string_view kColon = ":";
inline constexpr std::string_view kEveryPath = "/*";

}  // namespace detail

// Where the backend listens: fixed, no setting changes it.
inline constexpr std::string_view kBackendHost = "127.0.0.1";
inline constexpr std::uint16_t kBackendPort = 18181;
inline constexpr std::string_view kBackendHealthPath = "/api/health";

inline constexpr std::string_view kBackendPortText = detail::kDecimal<kBackendPort>;

// The readiness probe's whole request, sent as one.
inline constexpr std::string_view kHealthRequest =
    detail::kJoined<detail::kGet, kBackendHealthPath, detail::kHostHeader, kBackendHost, detail::kRequestEnd>;

// Every page of the backend's origin, as the permission table grants it the page commands
// (NUL-terminated).
inline constexpr std::string_view kBackendAddressPattern =
    detail::kJoined<detail::kHttp, kBackendHost, detail::kColon, kBackendPortText, detail::kEveryPath>;

// The page commands, which the embedded page and the backend's pages may call: one row
// each, X(name, how), where how is Inline (answered on the thread that admitted the call)
// or Task (run as a task of the runtime). The name is also the handler's: in namespace
// korvel_desktop, `void name(korvel::host::CommandCall&)` for Inline and
// `korvel::host::Task<void> name(korvel::host::CommandCall)` for Task. Names are in byte
// order.
#define KORVEL_PAGE_COMMANDS(X)        \
    X(check_for_update, Task)          \
    X(focus_window, Inline)            \
    X(install_update, Task)            \
    X(open_external, Inline)           \
    X(set_print_dialog_active, Inline) \
    X(update_progress, Inline)

#define KORVEL_PAGE_COMMAND_NAME(name, how) std::string_view(#name),
inline constexpr std::string_view kPageCommands[] = {KORVEL_PAGE_COMMANDS(KORVEL_PAGE_COMMAND_NAME)};
#undef KORVEL_PAGE_COMMAND_NAME

// The codes a page command fails with, as the page receives them (a JSON string).
enum class CommandErrorCode { busy, failed, invalid, not_allowed, offline, stale, verify_failed };

constexpr std::string_view to_text(CommandErrorCode code) {
    switch (code) {
    case CommandErrorCode::busy: return "busy";
    case CommandErrorCode::failed: return "failed";
    case CommandErrorCode::invalid: return "invalid";
    case CommandErrorCode::not_allowed: return "not_allowed";
    case CommandErrorCode::offline: return "offline";
    case CommandErrorCode::stale: return "stale";
    case CommandErrorCode::verify_failed: return "verify_failed";
    }
    return "failed";
}

// A code equals the text the page receives for it.
constexpr bool operator==(CommandErrorCode code, std::string_view text) { return to_text(code) == text; }

}  // namespace korvel::contract
