#pragma once
// A path as the text that messages show.

#include <filesystem>
#include <string>

namespace korvel::platform {

// POSIX: the path's bytes as they are. Windows: its UTF-16 as UTF-8, each ill-formed unit
// (a lone surrogate) replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace korvel::platform
