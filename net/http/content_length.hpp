#pragma once
// The value of a Content-Length header as this client counts it.

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvel::net::http {

// Visible ASCII only, one optional leading "+", then decimal digits that fit 64 bits; any
// other value counts as no length.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace korvel::net::http
