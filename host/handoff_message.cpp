#include "host/handoff_message.hpp"

#include "net/utf8.hpp"

namespace korvel::host {

namespace {

void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::uint32_t get_u32(std::string_view in) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[static_cast<std::size_t>(i)]);
    return value;
}

}  // namespace

std::string encode_handoff_text(std::string_view cwd, const std::vector<std::string>& args) {
    std::string text;
    if (net::utf8_sanitize(cwd) == cwd) text.append(cwd);
    text.push_back('|');
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) text.push_back('|');
        text.append(args[i]);
    }
    text.push_back('\0');
    return text;
}

Handoff decode_handoff_text(std::string_view text) {
    if (auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    std::string clean = net::utf8_sanitize(text);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t bar = clean.find('|', start);
        pieces.emplace_back(clean, start, bar == std::string::npos ? std::string::npos : bar - start);
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    Handoff handoff;
    handoff.cwd = std::move(pieces.front());
    handoff.args.assign(std::make_move_iterator(pieces.begin() + 1), std::make_move_iterator(pieces.end()));
    return handoff;
}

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

}  // namespace korvel::host
