/*
 * Turns the release feed's JSON answer into a ReleaseManifest and picks the package for this
 * machine from it. read_release_manifest() checks the members one after another and stops at the
 * first defect, with a text naming the key concerned. Addresses are stored in the form the URL
 * parser gives them. A manifest that passes has either a platforms map or both a top-level url and
 * signature, and find_package() builds on that guarantee.
 */
#include "update/release_manifest.hpp"

#include "net/url.hpp"

namespace korvel_desktop {
namespace {

using Json = nlohmann::json;

// A number under "notes", for example, gives: invalid type for `notes`: expected a string, found
// number.
std::unexpected<std::string> type_error(std::string_view key, std::string_view expected, const Json& value) {
    return std::unexpected("invalid type for `" + std::string(key) + "`: expected " + std::string(expected) +
                           ", found " + value.type_name());
}

// An optional string member: absent or null gives none.
std::expected<std::optional<std::string>, std::string> optional_string(const Json& object, std::string_view key) {
    // The outer expected tells a wrong type from a usable member, the inner optional an absent
    // member from a present one. Callers therefore test twice.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) return type_error(key, "a string", *found);
    return found->get<std::string>();
}

// Parsing without a base address makes a relative one fail. The result is the parser's own
// spelling, which may differ from the text in the feed.
std::expected<std::string, std::string> absolute_url(std::string_view key, const std::string& text) {
    auto parsed = korvel::net::Url::parse(text);
    if (!parsed) return std::unexpected("invalid value for `" + std::string(key) + "`: " + parsed.error().name);
    return parsed->href();
}

// Both members are required here, and null is a type error, unlike at the top level, where null
// counts as absent.
std::expected<ReleasePackage, std::string> read_platform_entry(const std::string& target, const Json& entry) {
    if (!entry.is_object()) return type_error("platforms." + target, "an object", entry);
    ReleasePackage package;
    const auto url = entry.find("url");
    if (url == entry.end()) return std::unexpected("missing field `url` in `platforms." + target + "`");
    if (!url->is_string()) return type_error("platforms." + target + ".url", "a string", *url);
    auto absolute = absolute_url("platforms." + target + ".url", url->get<std::string>());
    if (!absolute) return std::unexpected(absolute.error());
    package.url = std::move(*absolute);
    const auto signature = entry.find("signature");
    if (signature == entry.end()) return std::unexpected("missing field `signature` in `platforms." + target + "`");
    if (!signature->is_string()) return type_error("platforms." + target + ".signature", "a string", *signature);
    package.signature = signature->get<std::string>();
    return package;
}

}  // namespace

std::expected<ReleaseManifest, std::string> read_release_manifest(const Json& value) {
    if (!value.is_object()) return type_error("release", "an object", value);
    ReleaseManifest manifest;

    // "version", or "name" in its place; every leading "v" is dropped.
    auto version_key = value.find("version");
    std::string_view key_name = "version";
    // "name" is looked at only when "version" is missing altogether. A "version" of null is
    // present and ends in a type error. key_name follows the choice so that messages name the key
    // really read.
    if (version_key == value.end()) {
        version_key = value.find("name");
        key_name = "name";
    }
    if (version_key == value.end()) return std::unexpected(std::string("missing field `version`"));
    if (!version_key->is_string()) return type_error(key_name, "a string", *version_key);
    // A view into the JSON value, shortened without copying: "vv1.2.3" becomes "1.2.3". Only a
    // lower-case "v" is dropped.
    std::string_view version_text = version_key->get_ref<const std::string&>();
    while (version_text.starts_with('v')) version_text.remove_prefix(1);
    auto version = korvel::support::parse_semver(version_text);
    if (!version) return std::unexpected("invalid value for `" + std::string(key_name) + "`: " + version.error());
    manifest.version = std::move(*version);

    auto notes = optional_string(value, "notes");
    if (!notes) return std::unexpected(notes.error());
    manifest.notes = std::move(*notes);

    auto pub_date = optional_string(value, "pub_date");
    if (!pub_date) return std::unexpected(pub_date.error());
    // An absent or null date leaves pub_date empty, but a malformed one refuses the whole
    // manifest.
    if (*pub_date) {
        auto parsed = parse_rfc3339(**pub_date);
        if (!parsed) return std::unexpected("invalid value for `pub_date`: " + parsed.error());
        manifest.pub_date = *parsed;
    }

    // Null counts as absent. An empty object does not: platforms is then set but has no entries,
    // the top-level members are not required, and find_package() answers NoTargetEntry.
    if (const auto platforms = value.find("platforms"); platforms != value.end() && !platforms->is_null()) {
        if (!platforms->is_object()) return type_error("platforms", "an object", *platforms);
        std::map<std::string, ReleasePackage> entries;
        for (const auto& [target, entry] : platforms->items()) {
            auto package = read_platform_entry(target, entry);
            // One malformed entry refuses the whole manifest, even if it belongs to another
            // platform than this machine's.
            if (!package) return std::unexpected(package.error());
            entries.emplace(target, std::move(*package));
        }
        manifest.platforms = std::move(entries);
    }

    // Top-level url and signature must be well-formed when given, even if platforms win.
    auto url = optional_string(value, "url");
    if (!url) return std::unexpected(url.error());
    if (*url) {
        auto absolute = absolute_url("url", **url);
        if (!absolute) return std::unexpected(absolute.error());
        manifest.url = std::move(*absolute);
    }
    auto signature = optional_string(value, "signature");
    if (!signature) return std::unexpected(signature.error());
    manifest.signature = std::move(*signature);

    // find_package() dereferences url and signature without a test when there are no platforms, so
    // both must be settled here.
    if (!manifest.platforms) {
        if (!manifest.url) return std::unexpected(std::string("the `url` field was not set on the updater response"));
        if (!manifest.signature)
            return std::unexpected(std::string("the `signature` field was not set on the updater response"));
    }
    return manifest;
}

// Judges the parsed scheme rather than the start of the text; an address that does not parse gives
// false.
bool is_secure_package_address(std::string_view url) {
    const auto parsed = korvel::net::Url::parse(url);
    return parsed && parsed->scheme() == "https";
}

std::expected<ReleasePackage, UpdateFailure> find_package(const ReleaseManifest& manifest,
                                                          const std::vector<std::string>& target_keys) {
    // Relies on read_release_manifest() having required both members. A manifest filled in by hand
    // must keep the same rule.
    if (!manifest.platforms) return ReleasePackage{*manifest.url, *manifest.signature};
    // The order of target_keys decides, not that of the map, so callers put the preferred key
    // first. Top-level members are no fallback once platforms exist.
    for (const auto& key : target_keys) {
        if (const auto found = manifest.platforms->find(key); found != manifest.platforms->end()) return found->second;
    }
    // Lists the tried keys for the message; two keys x and y give `x` or `y`.
    std::string keys;
    for (const auto& key : target_keys) {
        if (!keys.empty()) keys += " or ";
        keys += '`' + key + '`';
    }
    return std::unexpected(UpdateFailure{UpdateFailureKind::NoTargetEntry,
                                         "the platform " + keys + " was not found in the response `platforms` object"});
}

}  // namespace korvel_desktop
