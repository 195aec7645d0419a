/*
 * Turns a configured endpoint into the address to query. The endpoint is parsed first, so
 * placeholders are looked for in the parser's spelling of it, and parsed again once filled, so
 * values that break the address are reported as a failure. Only the version is encoded before it
 * goes in; the other values are inserted as they are.
 */
#include "update/feed_address.hpp"

#include "net/percent_encoding.hpp"
#include "net/url.hpp"

namespace korvel_desktop {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a value that contains the placeholder itself
    // is not replaced again and the loop ends. from must not be empty, as an empty text is found
    // everywhere.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

std::string encode_feed_version(std::string_view version) {
    std::string out;
    for (const char c : version) {
        const auto byte = static_cast<unsigned char>(c);
        // "+" is often read as a space in a query, so 1.0.0+5 goes out as 1.0.0%2B5.
        if (byte < 0x20 || byte >= 0x7F || c == '+') {
            korvel::net::append_percent_encoded_byte(out, byte);
        } else {
            out += c;
        }
    }
    return out;
}

std::expected<std::string, UpdateFailure> fill_feed_address(std::string_view endpoint,
                                                            const FeedPlaceholders& values) {
    auto configured = korvel::net::Url::parse(endpoint);
    if (!configured) return std::unexpected(UpdateFailure{UpdateFailureKind::Other, configured.error().name});
    std::string text = configured->href();
    const std::string version = encode_feed_version(values.current_version.to_string());
    const std::pair<std::string_view, std::string_view> replacements[] = {
        {"%7B%7Bcurrent_version%7D%7D", version}, {"%7B%7Btarget%7D%7D", values.target},
        {"%7B%7Barch%7D%7D", values.arch},        {"%7B%7Bbundle_type%7D%7D", values.bundle_type},
        {"{{current_version}}", version},         {"{{target}}", values.target},
        {"{{arch}}", values.arch},                {"{{bundle_type}}", values.bundle_type},
    };
    for (const auto& [from, to] : replacements) replace_all(text, from, to);
    auto filled = korvel::net::Url::parse(text);
    if (!filled) return std::unexpected(UpdateFailure{UpdateFailureKind::Other, filled.error().name});
    return filled->href();
}

}  // namespace korvel_desktop
