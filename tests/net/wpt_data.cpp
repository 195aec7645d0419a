/*
 * Reads a test data file as raw bytes, rewrites its text and hands the result to the JSON parser.
 * The rewrite is one pass from left to right that copies everything except unpaired surrogate
 * escapes.
 */
#include "wpt_data.hpp"

#include <fstream>
#include <sstream>
#include <string>

namespace korvel::net::wpt {

namespace {

// Whether text holds the escape \uDxyz at `at`, with x from first to last.
bool is_surrogate_escape(std::string_view text, std::size_t at, char first, char last) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u' || (text[at + 2] | 0x20) != 'd')
        return false;
    char third = static_cast<char>(text[at + 3] | 0x20);
    return third >= first && third <= last;
}

std::string replace_lone_surrogates(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            out.append(text, i, 2);
            i += 2;
        } else if (is_surrogate_escape(text, i, '8', 'b') && is_surrogate_escape(text, i + 6, 'c', 'f')) {
            // Both halves go over together; moving on by 6 would leave the low half to be replaced
            // alone.
            out.append(text, i, 12);
            i += 12;
        } else if (is_surrogate_escape(text, i, '8', 'f')) {
            out += "\\ufffd";
            i += 6;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

}  // namespace

std::filesystem::path data_path(std::string_view relative) {
    return std::filesystem::path(KORVEL_TESTDATA_DIR) / "wpt" / relative;
}

std::optional<nlohmann::json> load(std::string_view relative) {
    std::ifstream in(data_path(relative), std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(replace_lone_surrogates(text.str()));
}

}  // namespace korvel::net::wpt
