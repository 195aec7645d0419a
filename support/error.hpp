#pragma once
// The error type every fallible operation returns inside std::expected.

#include <expected>
#include <string>
#include <utility>

namespace korvel::support {

// What went wrong, coarsely; callers that need to tell failures apart look at the kind,
// the message is for people (stderr, closing notes), never parsed.
enum class ErrorKind {
    Other,
    Os,            // a system call failed; code holds errno (or the Win32 error)
    NotFound,
    AccessDenied,
    AddrInUse,
    InvalidInput,
    Timeout,
};

struct Error {
    ErrorKind kind = ErrorKind::Other;
    std::string message;
    int code = 0;

    Error() = default;
    Error(ErrorKind k, std::string msg, int c = 0) : kind(k), message(std::move(msg)), code(c) {}
    explicit Error(std::string msg) : message(std::move(msg)) {}
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(ErrorKind kind, std::string message, int code = 0) {
    return std::unexpected(Error(kind, std::move(message), code));
}
inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error(std::move(message)));
}

}  // namespace korvel::support
