/*
 * Packs a hand-off into one string and unpacks its header, shifting integers byte by byte so the
 * host's own byte order never matters.
 */
#include "platform/posix/handoff_frame.hpp"

namespace korvel::platform {

namespace {

void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::uint32_t get_u32(std::string_view in) {
    std::uint32_t value = 0;
    // Starting from the highest byte, 2C 01 00 00 becomes 0x12C, or 300. The unsigned char cast
    // keeps bytes from 0x80 up from sign-extending over the others.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[static_cast<std::size_t>(i)]);
    return value;
}

}  // namespace

std::string encode_handoff_frame(std::uint32_t marker, std::string_view text) {
    std::string frame;
    frame.reserve(kHandoffHeaderSize + text.size());
    put_u32(frame, marker);
    put_u32(frame, static_cast<std::uint32_t>(text.size()));
    frame.append(text);
    return frame;
}

HandoffHeader decode_handoff_header(std::string_view header) {
    return {get_u32(header.substr(0, 4)), get_u32(header.substr(4, 4))};
}

}  // namespace korvel::platform
