#include "backend/bundle_search.hpp"

#include <string>

#include "net/utf8.hpp"
#include "platform/executable_path.hpp"
#include "platform/file_system.hpp"
#include "platform/path_text.hpp"
#include "support/ascii.hpp"

namespace korvel_desktop {

bool is_runtime_library_name(std::string_view name) {
    // Names are bytes here; the rule admits only ASCII, so an ill-formed sequence, which
    // would read as U+FFFD, can never match and needs no decoding first.
    constexpr std::string_view prefix = "python3";
    constexpr std::string_view suffix = ".dll";
    if (name.size() < prefix.size() + 1 + suffix.size()) return false;
    std::string lower = korvel::support::ascii_lowercase(name);
    std::string_view text(lower);
    if (!text.starts_with(prefix) || !text.ends_with(suffix)) return false;
    std::string_view digits = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    for (char c : digits) {
        if (!korvel::support::is_ascii_digit(c)) return false;
    }
    return true;
}

bool is_complete_bundle(const std::filesystem::path& candidate) {
    auto server = korvel::platform::read_attributes(candidate / "korvel-server.exe");
    if (!server || server->is_directory) return false;
    auto listing = korvel::platform::DirectoryListing::open(candidate / "_internal");
    if (!listing) return false;
    // Stops at the first match, so a large _internal is read only up to the library.
    while (auto name = listing->next()) {
        if (is_runtime_library_name(*name)) return true;
    }
    return false;
}

std::array<std::filesystem::path, 4> bundle_candidates(const std::filesystem::path& resource_root,
                                                       const std::filesystem::path& executable_directory) {
    return {resource_root / "server", resource_root / "resources" / "server",
            executable_directory / "resources" / "server", executable_directory / "server"};
}

korvel::support::Result<std::filesystem::path> search_backend_bundle(
    const korvel::support::Result<std::filesystem::path>& resource_root,
    const korvel::support::Result<std::filesystem::path>& executable_path) {
    if (!resource_root) return std::unexpected(resource_root.error());
    if (!executable_path) return std::unexpected(executable_path.error());
    // A root alone has no parent (std::filesystem would call "/" its own parent).
    if (!executable_path->has_relative_path())
        return korvel::support::fail(korvel::support::ErrorKind::Other, "KORVEL executable has no parent directory");
    auto candidates = bundle_candidates(*resource_root, executable_path->parent_path());
    for (const auto& candidate : candidates) {
        if (is_complete_bundle(candidate)) return candidate;
    }
    std::string text = "complete KORVEL backend bundle not found; checked: ";
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i > 0) text += ", ";
        text += korvel::net::utf8_sanitize(korvel::platform::path_text(candidates[i]));
    }
    return korvel::support::fail(korvel::support::ErrorKind::NotFound, std::move(text));
}

korvel::support::Result<std::filesystem::path> find_backend_bundle(korvel::host::HostApp& app) {
    // The resource root first: its failure is reported even when the other would fail too.
    auto resource_root = app.resource_root();
    if (!resource_root) return std::unexpected(resource_root.error());
    return search_backend_bundle(resource_root, korvel::platform::launch_executable_path());
}

}  // namespace korvel_desktop
