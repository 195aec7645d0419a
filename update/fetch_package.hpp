#pragma once
// Downloads a candidate's update package into memory and verifies its minisign signature.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/task_runtime.hpp"
#include "net/http/content_length.hpp"
#include "update/update_candidate.hpp"
#include "update/update_failure.hpp"

namespace korvel_desktop {

// The candidate carries no time-out, and a download has no overall one; but without some
// bound a server that stops sending, or trickles a few bytes a second, would keep
// `installing` set for the rest of the run. A download whose rate stays under the floor for
// the whole window fails as an HTTP client failure ("offline" to the page).
inline constexpr std::chrono::seconds kPackageStallLimit{60};
inline constexpr std::uint32_t kPackageLowSpeedFloor = 1024;  // bytes a second

// The largest package fetch_package takes: far above any installer this product ships, and
// lowered further to the machine's physical memory, since the package is held whole in
// memory. An announced Content-Length above it fails before anything is read; a body
// without one fails once it grows past it.
inline constexpr std::uint64_t kPackageSizeCap = std::uint64_t{2} << 30;  // 2 GiB

// Called for every chunk of the body, before it is appended: its length, and the response's
// Content-Length when that header holds a usable number.
using PackageChunkCallback = std::function<void(std::uint64_t chunk_length, std::optional<std::uint64_t> content_length)>;

// The complete package, verified; nothing is written anywhere. The address must be https.
korvel::host::Task<std::expected<std::string, UpdateFailure>> fetch_package(
    const UpdateCandidate& candidate, PackageChunkCallback on_chunk,
    std::chrono::seconds stall_limit = kPackageStallLimit, std::uint64_t size_cap = kPackageSizeCap);

// The content length handed to the chunk callback is the HTTP client's reading of the header.
using korvel::net::http::parse_content_length;

// "404 Not Found"; the code alone when it has no standard reason phrase.
std::string status_with_reason(long status);

}  // namespace korvel_desktop
