/*
 * Turns an errno value into an Error that carries a general kind, readable text and the code
 * itself.
 */
#include "platform/os_error.hpp"

#include <cerrno>
#include <cstring>

namespace korvel::platform {
namespace {

support::ErrorKind kind_of(int code) {
    switch (code) {
    case EADDRINUSE: return support::ErrorKind::AddrInUse;
    case EACCES:
    case EPERM: return support::ErrorKind::AccessDenied;
    case ENOENT: return support::ErrorKind::NotFound;
    case ETIMEDOUT: return support::ErrorKind::Timeout;
    case EINVAL: return support::ErrorKind::InvalidInput;
    // Codes without a kind of their own can still be told apart by the number kept in the error.
    default: return support::ErrorKind::Os;
    }
}

}  // namespace

std::string os_error_text(int code) {
    char buffer[256];
    // GNU strerror_r: may return a static string instead of filling the buffer.
    const char* message = strerror_r(code, buffer, sizeof buffer);
    std::string text = message ? message : "Unknown error";
    // Trailing blanks and line ends go before the code is appended, so that it follows the message
    // directly: ENOENT gives "No such file or directory (2)".
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '\t'))
        text.pop_back();
    return text + " (" + std::to_string(code) + ")";
}

support::Error os_error(int code) { return support::Error(kind_of(code), os_error_text(code), code); }

}  // namespace korvel::platform
