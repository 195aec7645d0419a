#pragma once
#include <span>

namespace korvel_desktop {
// The loader page, brotli-compressed, as the build stored it.
std::span<const unsigned char> loader_page_brotli();
}
