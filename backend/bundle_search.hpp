#pragma once
// Finds the backend bundle: a directory `server` holding korvel-server.exe and an
// `_internal` directory with the Python runtime library.

#include <array>
#include <filesystem>
#include <string_view>

#include "host/host_app.hpp"
#include "support/error.hpp"

namespace korvel_desktop {

// "python3", one or more ASCII digits, ".dll", ASCII letters compared in lower case.
bool is_runtime_library_name(std::string_view name);

// korvel-server.exe (links followed) exists and is no directory, and _internal lists an
// entry with a runtime library name. Anything that cannot be examined answers false.
bool is_complete_bundle(const std::filesystem::path& candidate);

// In search order: resource root/server, resource root/resources/server,
// executable directory/resources/server, executable directory/server.
std::array<std::filesystem::path, 4> bundle_candidates(const std::filesystem::path& resource_root,
                                                       const std::filesystem::path& executable_directory);

// The first complete candidate, from the resource root (every link resolved) and the path
// the program was started by (unresolved). Their errors pass through unchanged.
korvel::support::Result<std::filesystem::path> search_backend_bundle(
    const korvel::support::Result<std::filesystem::path>& resource_root,
    const korvel::support::Result<std::filesystem::path>& executable_path);

korvel::support::Result<std::filesystem::path> find_backend_bundle(korvel::host::HostApp& app);

}  // namespace korvel_desktop
