#pragma once
// The resolved record of which page may call which command, and the check the command
// bridge runs on every call.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/error.hpp"

namespace korvel::net {
class Url;
class UrlPattern;
class Glob;
}  // namespace korvel::net

namespace korvel::host {

// A page served by the framework itself (the loader page).
struct EmbeddedOrigin {};

// Any other page, admitted when its address matches the pattern.
struct RemoteOrigin {
    std::string pattern_text;
    std::shared_ptr<const net::UrlPattern> pattern;
};

using GrantOrigin = std::variant<EmbeddedOrigin, RemoteOrigin>;

struct CommandGrant {
    GrantOrigin origin;
    std::vector<std::shared_ptr<const net::Glob>> window_patterns;
    std::vector<std::shared_ptr<const net::Glob>> webview_patterns;
    std::optional<std::uint64_t> scope;
};

struct PermissionTable {
    std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
    std::map<std::uint64_t, std::string> command_scopes;
    std::map<std::string, std::string> global_scopes;
    bool has_app_manifest = false;
};

// The caller's class as the bridge derives it from the caller's address.
struct CallerEmbedded {};
struct CallerRemote {
    const net::Url* url;  // the caller's address; lives for the duration of the check
};
using CallerOrigin = std::variant<CallerEmbedded, CallerRemote>;

// All grants that admit the call, in list order, or nothing when it is refused.
std::optional<std::vector<const CommandGrant*>> resolve_grants(const PermissionTable& table,
                                                               std::string_view command,
                                                               std::string_view window_label,
                                                               std::string_view webview_label,
                                                               const CallerOrigin& caller);

// "Command {cmd} not allowed by ACL", a long name cut as echoed_text cuts it.
std::string refusal_text(std::string_view command);

}  // namespace korvel::host
