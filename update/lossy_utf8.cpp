/*
 * Returns valid text unchanged and otherwise rebuilds it character by character, putting U+FFFD in
 * place of bytes that start no valid sequence.
 */
#include "update/lossy_utf8.hpp"

#include "net/utf8.hpp"

namespace korvel_desktop {

std::string to_utf8_lossy(std::string_view bytes) {
    if (korvel::net::is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        // The longest well-formed sequence that starts here, else one replaced byte.
        std::size_t taken = 0;
        for (std::size_t length = 1; length <= 4 && i + length <= bytes.size(); ++length) {
            if (korvel::net::is_valid_utf8(bytes.substr(i, length))) {
                taken = length;
                break;
            }
        }
        if (taken == 0) {
            // Only one byte is skipped at a time, so a cut-off sequence such as E2 82 at the end
            // yields two replacements.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out += bytes.substr(i, taken);
            i += taken;
        }
    }
    return out;
}

}  // namespace korvel_desktop
