#include <unicode/uchar.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "net/unicode_properties.hpp"

namespace korvel::net {
namespace {

// The checked-in tables must say what the ICU of this build says, for every code point: the
// Windows form, which has no ICU, relies on them.
TEST(UnicodeProperties, tables_equal_icu_for_every_code_point) {
    UVersionInfo version{};
    u_getUnicodeVersion(version);
    char icu_unicode[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(version, icu_unicode);
    const std::string advice = std::string("tables from Unicode ") + std::string(unicode_properties_version) +
                               ", ICU has Unicode " + icu_unicode +
                               ": regenerate them (cmake --build build --target regenerate_unicode_properties)";

    int differences = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        auto icu_c = static_cast<UChar32>(c);
        bool start = u_hasBinaryProperty(icu_c, UCHAR_ID_START) != 0;
        bool cont = u_hasBinaryProperty(icu_c, UCHAR_ID_CONTINUE) != 0;
        auto folded = static_cast<char32_t>(u_foldCase(icu_c, U_FOLD_CASE_DEFAULT));
        if (is_id_start(c) == start && is_id_continue(c) == cont && simple_case_fold(c) == folded) continue;
        // A few are enough to see what changed.
        if (++differences <= 10) {
            char text[16];
            std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
            ADD_FAILURE() << text << ": ID_Start " << is_id_start(c) << " (ICU " << start << "), ID_Continue "
                          << is_id_continue(c) << " (ICU " << cont << "), folds to "
                          << static_cast<unsigned>(simple_case_fold(c)) << " (ICU " << static_cast<unsigned>(folded)
                          << "); " << advice;
        }
    }
    EXPECT_EQ(differences, 0) << advice;
}

}  // namespace
}  // namespace korvel::net
