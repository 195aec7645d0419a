#include "net/idna.hpp"

#include "net/host.hpp"
#include "net/uts46.hpp"
#include "support/ascii.hpp"

namespace korvel::net {

// https://url.spec.whatwg.org/#concept-domain-to-ascii
std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain, bool be_strict) {
    std::string result;
    // 1. If beStrict is false and domain is an ASCII string, then set result to domain, ASCII
    //    lowercased. (Labels starting with "xn--" pass unchecked: a browser does not decode them.)
    if (!be_strict && support::is_ascii(domain)) {
        result = support::ascii_lowercase(domain);
    } else {
        // 2. Otherwise, let result be the result of running Unicode ToASCII with domain_name set to domain,
        //    CheckHyphens set to beStrict, CheckBidi set to true, CheckJoiners set to true,
        //    UseSTD3ASCIIRules set to beStrict, Transitional_Processing set to false,
        //    VerifyDnsLength set to beStrict, and IgnoreInvalidPunycode set to false.
        //    If result is a failure value, domain-to-ASCII validation error, return failure.
        auto ascii = uts46_to_ascii(domain, be_strict);
        if (!ascii) return ascii;
        result = std::move(*ascii);
    }
    // 3. If result is the empty string, domain-to-ASCII validation error, return failure.
    if (result.empty()) return std::unexpected(UrlError{"invalid international domain name"});
    // 4. If result contains a forbidden domain code point, domain-invalid-code-point validation
    //    error, return failure.
    for (char c : result) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
            return std::unexpected(UrlError{"invalid domain character"});
    }
    // 5. Assert: result contains no ASCII upper alphas.
    return result;
}

}  // namespace korvel::net
