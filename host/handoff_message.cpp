/*
 * Packs a working directory and arguments into one NUL-ended text and unpacks such a text again.
 */
#include "host/handoff_message.hpp"

#include "net/utf8.hpp"

namespace korvel::host {

std::string encode_handoff_text(std::string_view cwd, const std::vector<std::string>& args) {
    std::string text;
    if (net::is_valid_utf8(cwd)) text.append(cwd);
    // Written even when cwd was left out, so the first piece is still the directory: "/a" with x
    // and y becomes "/a|x|y".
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
    // The loop adds a piece before it can stop, so front() exists even for empty text.
    handoff.cwd = std::move(pieces.front());
    handoff.args.assign(std::make_move_iterator(pieces.begin() + 1), std::make_move_iterator(pieces.end()));
    return handoff;
}

}  // namespace korvel::host
