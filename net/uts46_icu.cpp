#include "net/uts46.hpp"

#include <unicode/uchar.h>
#include <unicode/uidna.h>

#include <memory>
#include <mutex>

#include "net/utf8.hpp"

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

// Unicode 16 changed the UTS #46 mapping of a few code points that were disallowed before;
// browsers on a current ICU accept them, an ICU built on older data (Debian 12 ships ICU 72,
// Unicode 15.0) refuses them. Applying the new mappings first gives the current answer, since
// every target is valid in the old data too. Goes away once ICU 76 (Unicode 16) is the oldest
// ICU we build with; it is inert there already.
// Returns the code point to map to, 0 to drop it (now "ignored"), or c itself.
char32_t unicode16_mapping(char32_t c) {
    if (c >= 0x10A0 && c <= 0x10C5) return c + (0x2D00 - 0x10A0);  // Georgian capitals
    switch (c) {
        case 0x10C7: return 0x2D27;
        case 0x10CD: return 0x2D2D;
        case 0x04C0: return 0x04CF;
        case 0x2132: return 0x214E;
        case 0x2183: return 0x2184;
        case 0x1E9E: return 0x00DF;
        case 0x2F868: return 0x36FC;
        case 0x2F874: return 0x5F53;
        case 0x2F91F: return 0x243AB;
        case 0x2F95F: return 0x7AEE;
        case 0x2F9BF: return 0x45D7;
        case 0x115F: case 0x1160: case 0x17B4: case 0x17B5: case 0x180E: case 0x3164: case 0xFFA0:
            return 0;
        default:
            break;
    }
    if ((c >= 0x206A && c <= 0x206F) || (c >= 0x1D173 && c <= 0x1D17A)) return 0;
    return c;
}

bool icu_predates_unicode_16() {
    static const bool predates = [] {
        UVersionInfo version;
        u_getUnicodeVersion(version);
        return version[0] < 16;
    }();
    return predates;
}

std::string with_unicode16_mappings(std::string_view domain) {
    std::string mapped;
    mapped.reserve(domain.size());
    for (char32_t c : utf8_decode(domain)) {
        if (char32_t to = unicode16_mapping(c); to != 0) append_utf8(mapped, to);
    }
    return mapped;
}

}  // namespace

std::expected<std::string, UrlError> uts46_to_ascii(std::string_view domain, bool be_strict) {
    std::string mapped;
    if (icu_predates_unicode_16()) {
        mapped = with_unicode16_mappings(domain);
        domain = mapped;
    }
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


}  // namespace korvel::net
