#pragma once
// The page's error code for a failure of the update client.

#include <expected>
#include <string>

#include "support/contract.hpp"
#include "update/update_failure.hpp"

namespace korvel_desktop {

using korvel::contract::CommandErrorCode;

// offline, failed or verify_failed; the failure's text is not looked at.
CommandErrorCode update_error_code(const UpdateFailure& failure);

// A command body's failure, as the page receives it.
inline std::unexpected<std::string> command_error(CommandErrorCode code) {
    return std::unexpected(std::string(to_text(code)));
}

}  // namespace korvel_desktop
