#pragma once
// Host cases of the WPT data whose answer here may differ from the data's for a known reason
// of the IDNA mapping underneath, not of our code.

#include <string>

namespace korvel::net::test {

// Why input's case is known to differ; printed beside the count of cases skipped.
extern const char* const idna_difference_reason;

// For the host cases (toascii, IdnaTestV2).
bool known_idna_difference(const std::string& input);
// For whole URLs and the host setters (urltestdata, setters_tests).
bool known_url_difference(const std::string& input);

}  // namespace korvel::net::test
