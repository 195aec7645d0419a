#include <sys/random.h>

#include <array>
#include <cstdint>
#include <string>

#include "host/app_core.hpp"
#include "support/fatal.hpp"

namespace korvel::host {

std::string make_invoke_key() {
    std::array<std::uint8_t, 32> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) support::fatal_stop("the system's random source failed");
        filled += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    for (auto b : bytes) {
        key += kHex[b >> 4];
        key += kHex[b & 15];
    }
    return key;
}

}  // namespace korvel::host
