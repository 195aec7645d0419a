/*
 * Builds the table that says which origins may call which command in the main window. Keys are
 * gathered from the page commands and the default functions of each page-function group, then each
 * key receives its grants. The embedded origin is granted every key, while the backend's remote
 * address is granted the page commands alone. Patterns that do not compile go to fatal_stop.
 */
#include "config/permission_table.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host/page_functions.hpp"
#include "net/glob.hpp"
#include "net/url_pattern.hpp"
#include "support/fatal.hpp"

namespace korvel_desktop {

namespace {

using korvel::host::CommandGrant;

using korvel::contract::kPageCommands;

std::shared_ptr<const korvel::net::Glob> compile_label(std::string_view pattern) {
    // Compiling can fail, so the result is checked before it is moved into shared ownership.
    auto glob = korvel::net::Glob::compile(pattern);
    if (!glob) korvel::support::fatal_stop("window pattern " + std::string(pattern) + " does not compile");
    return std::make_shared<const korvel::net::Glob>(std::move(*glob));
}

CommandGrant embedded_grant() {
    CommandGrant grant;
    grant.origin = korvel::host::EmbeddedOrigin{};
    grant.window_patterns.push_back(compile_label(korvel::contract::kMainWindowLabel));
    return grant;
}

CommandGrant backend_grant() {
    auto pattern = korvel::net::compile_remote_address_pattern(kBackendAddressPattern);
    if (!pattern) korvel::support::fatal_stop(std::string("address pattern ") + kBackendAddressPattern + " does not compile");
    CommandGrant grant;
    // The origin keeps the pattern's text beside its compiled form; both come from the same
    // constant.
    grant.origin = korvel::host::RemoteOrigin{kBackendAddressPattern,
                                              std::make_shared<const korvel::net::UrlPattern>(std::move(*pattern))};
    grant.window_patterns.push_back(compile_label(korvel::contract::kMainWindowLabel));
    return grant;
}

}  // namespace

korvel::host::PermissionTable build_permission_table() {
    std::vector<std::string> keys;
    for (auto command : kPageCommands) keys.emplace_back(command);
    for (const auto& group : korvel::host::kPageFunctionGroups) {
        for (auto function : group.default_set) {
            // Only default functions get a key; a group's others appear in the permission
            // manifests but not here.
            keys.push_back(std::string(group.name) + korvel::host::kQualifiedNameSeparator + std::string(function));
        }
    }
    // Makes the insertion order independent of the order of the source lists.
    std::ranges::sort(keys);

    korvel::host::PermissionTable table;
    for (const auto& key : keys) {
        std::vector<CommandGrant> grants;
        grants.push_back(embedded_grant());
        // A page command ends up with two grants, embedded and backend; a key found only among the
        // group functions keeps one.
        if (std::ranges::find(kPageCommands, key) != std::end(kPageCommands)) grants.push_back(backend_grant());
        table.allowed.emplace(key, std::move(grants));
    }
    table.has_app_manifest = true;
    return table;
}

}  // namespace korvel_desktop
