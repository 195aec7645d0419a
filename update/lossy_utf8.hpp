#pragma once
// Text from outside (start arguments) made well-formed UTF-8.

#include <string>
#include <string_view>

namespace korvel_desktop {

// The text with each ill-formed UTF-8 sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace korvel_desktop
