#pragma once
// Where the backend listens: fixed, no setting changes it.

#include <cstdint>
#include <string_view>

namespace korvel_desktop {

inline constexpr std::string_view kBackendHost = "127.0.0.1";
inline constexpr std::uint16_t kBackendPort = 18181;

}  // namespace korvel_desktop
