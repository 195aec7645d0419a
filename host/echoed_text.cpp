#include "host/echoed_text.hpp"

namespace korvel::host {

std::string echoed_text(std::string_view text) {
    if (text.size() <= kMaxEchoedText) return std::string(text);
    std::size_t end = kMaxEchoedText;
    // Back up over continuation bytes to the start of the sequence that straddles the cut;
    // a longer run is not UTF-8 anyway and is cut where it is.
    for (std::size_t back = 0; back < 4 && end > 0; ++back) {
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) break;
        --end;
    }
    if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end = kMaxEchoedText;
    return std::string(text.substr(0, end)) + "\u2026";
}

}  // namespace korvel::host
