#pragma once
// The answers of the update commands, and their writers, which keep the keys in the order
// the page reads them.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace korvel_desktop {

// check_for_update's answer. Without an update, version, published_at and notes are null.
struct UpdateInfo {
    std::string current;
    bool available = false;
    std::optional<std::string> version;
    std::optional<std::int64_t> published_at;  // seconds since the Unix epoch
    std::optional<std::string> notes;
};

// update_progress's answer: bytes of the package received, and its announced size.
struct UpdateProgress {
    std::uint64_t downloaded = 0;
    std::uint64_t total = 0;
};

// {"current", "available", "version", "published_at", "notes"}, in this order.
nlohmann::ordered_json to_json(const UpdateInfo& info);

// {"downloaded", "total"}, in this order.
nlohmann::ordered_json to_json(const UpdateProgress& progress);

}  // namespace korvel_desktop
