// libFuzzer target for the URL parser: any input must parse or fail cleanly, and a parsed URL
// must be stable: its href parses again to the same href (the standard's idempotence).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using korvel::net::Url;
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
    copy.set_protocol(base_text);
    copy.set_host(base_text);
    copy.set_hostname(base_text);
    copy.set_port(base_text);
    copy.set_pathname(base_text);
    copy.set_search(base_text);
    copy.set_hash(base_text);
    copy.set_username_api(base_text);
    copy.set_password_api(base_text);
    (void)copy.href();
    return 0;
}
