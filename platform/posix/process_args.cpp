/*
 * Asks /proc for this process's own command line and executable path.
 */
#include "platform/process_args.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace korvel::platform {

std::vector<std::string> process_arguments() {
    // The kernel keeps argv as NUL-terminated strings; reading it needs no copy from main().
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t start = 0;
    // Each pass takes the text up to the next NUL, so a, NUL, NUL, b, NUL gives "a", "" and "b":
    // empty arguments keep their place.
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        // A last piece without a NUL still counts; start then lands past the size and ends the
        // loop.
        if (end == std::string::npos) end = all.size();
        args.emplace_back(all, start, end - start);
        start = end + 1;
    }
    return args;
}

support::Result<std::filesystem::path> current_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return support::fail(support::ErrorKind::Os,
                             "cannot determine the executable path: " + ec.message(), ec.value());
    }
    return path;
}

}  // namespace korvel::platform
