// What both forms' clients share: the product's user agent and the header lookup.

#include "net/http/http_client.hpp"
#include "support/ascii.hpp"
#include "support/product_version.hpp"

namespace korvel::net::http {

std::string default_user_agent() { return "korvel-desktop/" + std::string(support::kProductVersion); }

std::optional<std::string_view> ResponseHead::header(std::string_view name) const {
    for (const auto& header : headers) {
        if (support::ascii_iequal(header.name, name)) return std::string_view(header.value);
    }
    return std::nullopt;
}

}  // namespace korvel::net::http
