#pragma once
// The text a second start hands to the running instance, and the frame that carries it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::host {

// Marks a hand-off; a frame with any other marker is answered and ignored.
inline constexpr std::uint32_t kHandoffMarker = 1542;
// A larger frame is refused unread, so a peer cannot make the receiver hold unbounded data.
inline constexpr std::uint32_t kMaxHandoffLength = 1024 * 1024;
// The frame header: marker, then the text's length in bytes, both u32 little-endian.
inline constexpr std::size_t kHandoffHeaderSize = 8;
// The receiver's answer once it has handled a frame.
inline constexpr char kHandoffHandled = 1;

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

std::string encode_handoff_frame(std::uint32_t marker, std::string_view text);

struct HandoffHeader {
    std::uint32_t marker;
    std::uint32_t length;
};
// header must hold kHandoffHeaderSize bytes.
HandoffHeader decode_handoff_header(std::string_view header);

}  // namespace korvel::host
