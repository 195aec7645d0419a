#pragma once
// The text a second start hands to the running instance.

#include <string>
#include <string_view>
#include <vector>

namespace korvel::host {

struct Handoff {
    std::vector<std::string> args;
    std::string cwd;
};

// cwd, "|", every argument joined with "|", one NUL. Nothing is escaped: an argument that
// holds "|" arrives as several. A cwd that is not valid UTF-8 is sent as nothing.
std::string encode_handoff_text(std::string_view cwd, const std::vector<std::string>& args);

// Reads up to the first NUL (or the end of text), replaces invalid UTF-8, splits at every
// "|": the first piece is the cwd, the rest are the arguments.
Handoff decode_handoff_text(std::string_view text);

}  // namespace korvel::host
