#pragma once
// The page's error code for a failure of the update client.

#include <string_view>

#include "update/update_failure.hpp"

namespace korvel_desktop {

// "offline", "failed" or "verify_failed"; the failure's text is not looked at.
std::string_view update_error_code(const UpdateFailure& failure);

}  // namespace korvel_desktop
