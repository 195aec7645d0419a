// libFuzzer target for the URL Pattern compiler and matcher, and the window-label glob.
// Any input must compile or fail cleanly; a compiled pattern must match any URL without crashing,
// test() must agree with exec(), and every group value must be a piece of its component's input.
// The input is "flags byte, pattern, NUL, URL, NUL, base URL".

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/glob.hpp"
#include "net/url_pattern.hpp"

namespace {

using namespace korvel::net;

// A group that took no part in the match has no value and is passed over. An empty value passes
// too, since an empty string is found in any input.
void check_result(const UrlPatternComponentResult& component) {
    for (const auto& [name, value] : component.groups) {
        if (name.empty()) std::abort();
        if (value && component.input.find(*value) == std::string::npos) std::abort();
    }
}

// An empty base selects the overloads without a base, since an empty string given as base would be
// a different request. exec and test get the same arguments, so a difference between them is an
// error in the matcher.
void check_match(const UrlPattern& pattern, std::string_view input, std::string_view base) {
    auto result = base.empty() ? pattern.exec(input) : pattern.exec(input, base);
    bool tested = base.empty() ? pattern.test(input) : pattern.test(input, base);
    if (tested != result.has_value()) std::abort();
    if (!result) return;
    for (const auto* c : {&result->protocol, &result->username, &result->password, &result->hostname, &result->port,
                          &result->pathname, &result->search, &result->hash}) {
        check_result(*c);
    }
}

}  // namespace

// Bit 0 of the flags sets ignore_case, bits 1 and 2 choose how the pattern is compiled, and bits 4
// to 7 select fields in the per-component form. For example 0x15 ignores case, gives (0x15 >> 1) %
// 4 = 2 and so the per-component form, and fills protocol and port.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

    std::string_view pattern_text = rest;
    std::string_view input;
    std::string_view base;
    if (auto nul = rest.find('\0'); nul != std::string_view::npos) {
        pattern_text = rest.substr(0, nul);
        input = rest.substr(nul + 1);
        if (auto nul2 = input.find('\0'); nul2 != std::string_view::npos) {
            base = input.substr(nul2 + 1);
            input = input.substr(0, nul2);
        }
    }

    UrlPatternOptions options{.ignore_case = (flags & 1) != 0};
    // Starts as an error only because the variable needs a value; each branch of the switch
    // replaces it.
    std::expected<UrlPattern, UrlPatternError> pattern = std::unexpected(UrlPatternError{});
    switch ((flags >> 1) % 4) {
        case 0:
            pattern = UrlPattern::compile(pattern_text, std::nullopt, options);
            break;
        case 1:
            pattern = UrlPattern::compile(pattern_text, base.empty() ? std::string_view("https://example.com/a/b") : base,
                                          options);
            break;
        case 2: {
            // One component per field, split at U+0001.
            UrlPatternInit init;
            std::optional<std::string>* fields[] = {&init.protocol, &init.username, &init.password, &init.hostname,
                                                    &init.port,     &init.pathname, &init.search,   &init.hash};
            std::size_t field = 0;
            std::string_view remaining = pattern_text;
            while (field < 8) {
                auto cut = remaining.find('\x01');
                // Four bits serve eight fields, so fields 0 and 4, 1 and 5, and so on are set
                // together. A field whose bit is clear stays unset, but its piece of the text is
                // still used up, which keeps the later pieces in their places.
                if (flags & (0x10 << (field % 4))) *fields[field] = std::string(remaining.substr(0, cut));
                ++field;
                // Fewer than eight pieces leave the remaining fields unset; text after the eighth
                // piece is ignored.
                if (cut == std::string_view::npos) break;
                remaining = remaining.substr(cut + 1);
            }
            if (!base.empty()) init.base_url = std::string(base);
            pattern = UrlPattern::compile(init, options);
            break;
        }
        default:
            pattern = compile_remote_address_pattern(pattern_text);
            break;
    }
    if (pattern) {
        check_match(*pattern, input, base);
        // The compiled pattern strings compile again.
        UrlPatternInit again;
        again.protocol = pattern->protocol();
        again.username = pattern->username();
        again.password = pattern->password();
        again.hostname = pattern->hostname();
        again.port = pattern->port();
        again.pathname = pattern->pathname();
        again.search = pattern->search();
        again.hash = pattern->hash();
        // A second compile that fails is passed over here; one that succeeds must pass the same
        // checks on the same input.
        if (auto recompiled = UrlPattern::compile(again, options)) check_match(*recompiled, input, base);
    } else if (pattern.error().message.empty()) {
        // A pattern may be refused, but never without a message.
        std::abort();
    }

    // The same text is tried as a glob whichever form was chosen above. The answer is not checked;
    // the run only has to finish without a crash.
    if (auto glob = Glob::compile(pattern_text)) (void)glob->matches(input);
    return 0;
}
