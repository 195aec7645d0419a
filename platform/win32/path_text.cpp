/*
 * Turns a path's native wide text into a UTF-8 string.
 */
#include "platform/path_text.hpp"

#include "platform/win32/wide_text.hpp"

namespace korvel::platform {

std::string path_text(const std::filesystem::path& path) { return win32::utf8_from_wide(path.native()); }

}  // namespace korvel::platform
