/*
 * Joins a file name to the system folder's path, without checking that the file exists.
 */
#include "platform/win32/system_programs.hpp"

namespace korvel::platform::win32 {

support::Result<std::filesystem::path> system_program(std::wstring_view file_name) {
    auto folder = system_folder();
    if (!folder) return std::unexpected(folder.error());
    return *folder / file_name;
}

}  // namespace korvel::platform::win32
