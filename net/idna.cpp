#include "net/idna.hpp"

#include <unicode/uidna.h>

#include <memory>
#include <mutex>

#include "net/host.hpp"

namespace korvel::net {

namespace {

struct UidnaClose {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};
using UidnaPtr = std::unique_ptr<UIDNA, UidnaClose>;

// UTS #46 with CheckBidi, CheckJoiners and nontransitional processing; be_strict adds
// UseSTD3ASCIIRules. CheckHyphens and VerifyDnsLength cannot be switched off in ICU, so the
// errors they report are filtered out below instead. The objects are immutable once open and
// ICU allows sharing them across threads.
const UIDNA* uts46(bool be_strict) {
    static UidnaPtr lenient;
    static UidnaPtr strict;
    static std::once_flag once;
    std::call_once(once, [] {
        constexpr std::uint32_t common = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                         UIDNA_NONTRANSITIONAL_TO_UNICODE;
        UErrorCode status = U_ZERO_ERROR;
        lenient.reset(uidna_openUTS46(common, &status));
        status = U_ZERO_ERROR;
        strict.reset(uidna_openUTS46(common | UIDNA_USE_STD3_RULES, &status));
    });
    return be_strict ? strict.get() : lenient.get();
}

// Errors ICU reports for CheckHyphens and VerifyDnsLength, which only a strict caller wants.
constexpr std::uint32_t strict_only_errors = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                             UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                                             UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

bool is_ascii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

bool starts_with_xn(std::string_view label) {
    return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
           label[3] == '-';
}

// The URL Standard's note on domain to ASCII: for a non-strict, ASCII domain with no label
// starting with "xn--", Unicode ToASCII is ASCII lowercasing. This spares ICU on almost every URL.
bool lowercasing_suffices(std::string_view domain, bool be_strict) {
    if (be_strict || !is_ascii(domain)) return false;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = domain.find('.', start);
        if (starts_with_xn(domain.substr(start, dot == std::string_view::npos ? domain.npos : dot - start)))
            return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

std::expected<std::string, UrlError> unicode_to_ascii(std::string_view domain, bool be_strict) {
    const UIDNA* idna = uts46(be_strict);
    if (idna == nullptr) return std::unexpected(UrlError{"invalid international domain name"});
    std::string result(domain.size() * 2 + 64, '\0');
    while (true) {
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                result.data(), static_cast<int32_t>(result.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            result.resize(static_cast<std::size_t>(length));
            continue;
        }
        std::uint32_t errors = info.errors;
        if (!be_strict) errors &= ~strict_only_errors;
        if (U_FAILURE(status) || errors != 0) return std::unexpected(UrlError{"invalid international domain name"});
        result.resize(static_cast<std::size_t>(length));
        return result;
    }
}

}  // namespace

// https://url.spec.whatwg.org/#concept-domain-to-ascii
std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain, bool be_strict) {
    std::string result;
    if (lowercasing_suffices(domain, be_strict)) {
        result.assign(domain);
        for (char& c : result) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        }
    } else {
        // 1. Let result be the result of running Unicode ToASCII with domain_name set to domain,
        //    CheckHyphens set to beStrict, CheckBidi set to true, CheckJoiners set to true,
        //    UseSTD3ASCIIRules set to beStrict, Transitional_Processing set to false,
        //    VerifyDnsLength set to beStrict, and IgnoreInvalidPunycode set to false.
        // 2. If result is a failure value, domain-to-ASCII validation error, return failure.
        auto ascii = unicode_to_ascii(domain, be_strict);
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
