/*
 * Joins a program and its arguments into one line, a blank between items, escaping each so that
 * the receiving parser splits the line back into the same items.
 */
#include "platform/win32/command_line.hpp"

#include "platform/win32/wide_text.hpp"

namespace korvel::platform::win32 {
namespace {

// Backslashes are literal except before a double quote, where they are doubled.
void append_argument(std::wstring& line, std::wstring_view arg, bool always_quote) {
    // An empty argument needs quotes too, or it would vanish from the line.
    if (!always_quote && !arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Doubled, plus one to escape the quote itself: a\"b becomes "a\\\"b".
        if (c == L'"') backslashes = backslashes * 2 + 1;
        line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // The closing quote follows, so trailing backslashes double: "a b\" becomes "a b\\".
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

}  // namespace

std::wstring build_command_line(std::wstring_view program, const std::vector<std::string>& utf8_args) {
    std::wstring line;
    append_argument(line, program, true);
    for (const auto& arg : utf8_args) {
        line += L' ';
        append_argument(line, wide_from_utf8(arg), false);
    }
    return line;
}

}  // namespace korvel::platform::win32
