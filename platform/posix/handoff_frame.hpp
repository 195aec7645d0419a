#pragma once
// How a hand-off travels over the hand-off socket: a header (marker, then the text's length
// in bytes, both u32 little-endian), the text, then one answer byte from the receiver.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel::platform {

inline constexpr std::size_t kHandoffHeaderSize = 8;
// The receiver's answer once it has handled a frame.
inline constexpr char kHandoffHandled = 1;

std::string encode_handoff_frame(std::uint32_t marker, std::string_view text);

struct HandoffHeader {
    std::uint32_t marker;
    std::uint32_t length;
};
// header must hold kHandoffHeaderSize bytes.
HandoffHeader decode_handoff_header(std::string_view header);

}  // namespace korvel::platform
