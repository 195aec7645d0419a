#include "idna_differences.hpp"

#include <unicode/uchar.h>

#include "net/utf8.hpp"

namespace korvel::net::test {

const char* const idna_difference_reason = "code points newer than ICU's Unicode";

// The test data follows the newest Unicode; code points assigned after the Unicode version of
// the ICU we run on (Debian 12 ships ICU 72, Unicode 15.0) are unknown to it and refused.
// Cases holding one may differ.
bool known_idna_difference(const std::string& input) {
    for (char32_t c : utf8_decode(input)) {
        if (u_charType(static_cast<UChar32>(c)) == U_UNASSIGNED) return true;
    }
    return false;
}

// Every URL case passes on ICU: none is skipped.
bool known_url_difference(const std::string&) { return false; }

}  // namespace korvel::net::test
