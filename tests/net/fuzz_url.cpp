// libFuzzer target for the URL parser: any input must parse or fail cleanly, and a parsed URL
// must be stable: its href parses again to the same href (the standard's idempotence).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/url.hpp"
#include "net/url_interface.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using korvel::net::Url;
    namespace url_interface = korvel::net::url_interface;
    std::string_view input(reinterpret_cast<const char*>(data), size);

    // Split at the first NUL into relative input and base, so relative resolution is fuzzed too.
    std::string_view base_text;
    if (auto nul = input.find('\0'); nul != std::string_view::npos) {
        base_text = input.substr(nul + 1);
        input = input.substr(0, nul);
    }
    auto base = Url::parse(base_text);
    auto url = Url::parse(input, base ? &*base : nullptr);
    if (!url) return 0;

    const std::string href = url->href();
    auto again = Url::parse(href);
    if (!again || again->href() != href) std::abort();
    (void)url->origin();

    // Setters run the state machine with a state override; they must never break the record.
    Url copy = *url;
    url_interface::set_protocol(copy, base_text);
    url_interface::set_host(copy, base_text);
    url_interface::set_hostname(copy, base_text);
    url_interface::set_port(copy, base_text);
    url_interface::set_pathname(copy, base_text);
    url_interface::set_search(copy, base_text);
    url_interface::set_hash(copy, base_text);
    url_interface::set_username(copy, base_text);
    url_interface::set_password(copy, base_text);
    (void)copy.href();
    return 0;
}
