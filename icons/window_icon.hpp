#pragma once
#include <span>

namespace korvel_desktop {
// 16 x 16 RGBA pixels, rows from the top: the 16 px image of icons/icon.ico.
std::span<const unsigned char> default_window_icon_rgba();
}
