/*
 * Turns update information and download progress into JSON objects whose keys keep the order
 * written here, with empty optionals shown as null instead of left out.
 */
#include "update/update_answers.hpp"

namespace korvel_desktop {

namespace {

// Both branches name ordered_json because the conditional needs one common type.
template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json to_json(const UpdateInfo& info) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["current"] = info.current;
    json["available"] = info.available;
    json["version"] = or_null(info.version);
    json["published_at"] = or_null(info.published_at);
    json["notes"] = or_null(info.notes);
    return json;
}

nlohmann::ordered_json to_json(const UpdateProgress& progress) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["downloaded"] = progress.downloaded;
    json["total"] = progress.total;
    return json;
}

}  // namespace korvel_desktop
