#pragma once
// The feed address of one endpoint with its placeholders filled in.

#include <expected>
#include <string>
#include <string_view>

#include "support/semver.hpp"
#include "update/update_failure.hpp"

namespace korvel_desktop {

struct FeedPlaceholders {
    korvel::support::Semver current_version;
    std::string target;
    std::string arch;
    std::string bundle_type;
};

// The version's text with bytes below 0x20, 0x7F, bytes of 0x80 and above and "+" written
// as %XX (upper-case hex).
std::string encode_feed_version(std::string_view version);

// Parses the endpoint, replaces {{current_version}}, {{target}}, {{arch}} and
// {{bundle_type}} (percent-encoded forms, as the parser leaves them in a path, first) and
// parses the result as an absolute address. An address that does not parse: kind Other.
std::expected<std::string, UpdateFailure> fill_feed_address(std::string_view endpoint,
                                                            const FeedPlaceholders& values);

}  // namespace korvel_desktop
