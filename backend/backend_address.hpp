#pragma once
// Where the backend listens: fixed, no setting changes it.

#include <cstdint>
#include <string_view>

#include "support/contract.hpp"

namespace korvel_desktop {

inline constexpr std::string_view kBackendHost = korvel::contract::kBackendHost;
inline constexpr std::uint16_t kBackendPort = korvel::contract::kBackendPort;

}  // namespace korvel_desktop
