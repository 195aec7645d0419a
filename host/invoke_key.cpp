#include <array>
#include <cstdint>
#include <string>

#include "host/app_core.hpp"
#include "platform/secure_random.hpp"
#include "support/fatal.hpp"

namespace korvel::host {

std::string make_invoke_key() {
    std::array<std::uint8_t, 32> bytes{};
    if (!platform::fill_secure_random(bytes)) support::fatal_stop("the system's random source failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    for (auto b : bytes) {
        key += kHex[b >> 4];
        key += kHex[b & 15];
    }
    return key;
}

}  // namespace korvel::host
