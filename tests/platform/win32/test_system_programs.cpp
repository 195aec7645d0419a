// The test executables' system folder: a program of that name in the test's own folder (the
// tests' stand-ins: wine's taskkill has no /T, and a test must see what was started), else the
// system's. Linked into every Windows test in place of the product's version; no product build
// carries it.

#include <system_error>

#include "platform/win32/module_path.hpp"
#include "platform/win32/system_programs.hpp"

namespace korvel::platform::win32 {

support::Result<std::filesystem::path> system_program(std::wstring_view file_name) {
    if (auto self = module_file_name()) {
        auto stand_in = std::filesystem::path(*self).parent_path() / file_name;
        std::error_code error;
        if (std::filesystem::is_regular_file(stand_in, error)) return stand_in;
    }
    auto folder = system_folder();
    if (!folder) return std::unexpected(folder.error());
    return *folder / file_name;
}

}  // namespace korvel::platform::win32
