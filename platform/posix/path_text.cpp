/*
 * Gives a path's text exactly as the path stores it, unconverted.
 */
#include "platform/path_text.hpp"

namespace korvel::platform {

std::string path_text(const std::filesystem::path& path) { return path.native(); }

}  // namespace korvel::platform
