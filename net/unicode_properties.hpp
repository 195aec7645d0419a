#pragma once
// The Unicode properties URL Pattern needs, from tables generated out of ICU's data
// (tools/make_unicode_properties.cpp), so that the forms without ICU match the same names
// and fold the same letters.

#include <string_view>

namespace korvel::net {

// Whether c has the ID_Start property (UAX #31).
bool is_id_start(char32_t c);

// Whether c has the ID_Continue property (UAX #31).
bool is_id_continue(char32_t c);

// c's simple case folding (CaseFolding.txt, statuses C and S); c itself if it has none.
char32_t simple_case_fold(char32_t c);

// The Unicode version the tables were generated from, such as "15.0".
extern const std::string_view unicode_properties_version;

}  // namespace korvel::net
