/*
 * Makes a fresh invoke key from the system's random source, and stops the program rather than
 * return a key when that source fails.
 */
#include <array>
#include <cstdint>
#include <string>

#include "host/app_core.hpp"
#include "platform/secure_random.hpp"
#include "support/ascii.hpp"
#include "support/fatal.hpp"

namespace korvel::host {

std::string make_invoke_key() {
    std::array<std::uint8_t, 32> bytes{};
    if (!platform::fill_secure_random(bytes)) support::fatal_stop("the system's random source failed");
    std::string key;
    for (auto b : bytes) {
        // High half first and zeros kept: 0x0a gives "0a", so the key has 64 characters.
        key += support::lower_hex_digit(b >> 4);
        key += support::lower_hex_digit(b & 15);
    }
    return key;
}

}  // namespace korvel::host
