/*
 * Gets the temporary directory through the error_code overload, so a failure becomes a Result
 * instead of an exception.
 */
#include "platform/temp_directory.hpp"

#include <system_error>

namespace korvel::platform {

support::Result<std::filesystem::path> user_temp_directory() {
    std::error_code ec;
    auto path = std::filesystem::temp_directory_path(ec);
    if (ec) return support::fail(ec.message());
    return path;
}

}  // namespace korvel::platform
