#pragma once
// The one translation from the system's error codes to support::Error.

#include <string>
#include <string_view>

#include "support/error.hpp"

namespace korvel::platform {

// The system's message for code, in the user's language, followed by the code in
// parentheses: "Address already in use (98)".
std::string os_error_text(int code);

// An error carrying os_error_text(code), the code and a kind derived from it.
support::Error os_error(int code);

// os_error(code) with its message led by what failed: "cannot bind /run/x: Address already in use (98)".
inline support::Error os_error(int code, std::string_view what) {
    auto error = os_error(code);
    error.message = std::string(what) + ": " + error.message;
    return error;
}

}  // namespace korvel::platform
