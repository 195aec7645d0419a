/*
 * Decides whether a caller may run a command by checking the denied grants first and the allowed
 * ones after. A denial needs only a matching origin, while an allowance also needs a matching
 * webview or window label. An unlisted command is refused.
 */
#include "host/permission_table.hpp"

#include "host/echoed_text.hpp"
#include "net/glob.hpp"
#include "net/url.hpp"
#include "net/url_pattern.hpp"

namespace korvel::host {

namespace {

bool origin_matches(const GrantOrigin& grant, const CallerOrigin& caller) {
    if (std::holds_alternative<EmbeddedOrigin>(grant)) return std::holds_alternative<CallerEmbedded>(caller);
    const auto* remote = std::get_if<CallerRemote>(&caller);
    // Without an address there is nothing to test, so the caller fails to match.
    if (!remote || !remote->url) return false;
    const auto& pattern = std::get<RemoteOrigin>(grant).pattern;
    return pattern && pattern->test(*remote->url);
}

// An empty list matches no label, so a grant with neither window nor webview patterns admits
// nobody.
bool any_matches(const std::vector<std::shared_ptr<const net::Glob>>& globs, std::string_view label) {
    for (const auto& glob : globs) {
        if (glob && glob->matches(label)) return true;
    }
    return false;
}

}  // namespace

std::optional<std::vector<const CommandGrant*>> resolve_grants(const PermissionTable& table,
                                                               std::string_view command,
                                                               std::string_view window_label,
                                                               std::string_view webview_label,
                                                               const CallerOrigin& caller) {
    // Labels are not looked at here: one denial for the caller's origin refuses the command in
    // every window.
    if (auto denied = table.denied.find(command); denied != table.denied.end()) {
        for (const auto& grant : denied->second) {
            if (origin_matches(grant.origin, caller)) return std::nullopt;
        }
    }
    auto allowed = table.allowed.find(command);
    if (allowed == table.allowed.end()) return std::nullopt;
    std::vector<const CommandGrant*> matching;
    for (const auto& grant : allowed->second) {
        if (!origin_matches(grant.origin, caller)) continue;
        if (any_matches(grant.webview_patterns, webview_label) || any_matches(grant.window_patterns, window_label)) {
            // These pointers lead into the table, so they hold only while it lives and its grant
            // lists stay unchanged.
            matching.push_back(&grant);
        }
    }
    if (matching.empty()) return std::nullopt;
    return matching;
}

std::string refusal_text(std::string_view command) {
    return "Command " + echoed_text(command) + " not allowed by ACL";
}

}  // namespace korvel::host
