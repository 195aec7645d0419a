// Writes what the platform layer reports about this process, in UTF-8, to the file named
// by its first argument: "arg=" lines, then "launch=", "current=" or "error=" lines.

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/executable_path.hpp"
#include "platform/process_args.hpp"

namespace {

std::string utf8(const std::filesystem::path& path) {
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

int main() {
    auto args = korvel::platform::process_arguments();
    if (args.size() < 2) return 2;
    std::string out;
    for (const auto& arg : args) out += "arg=" + arg + "\n";
    auto launch = korvel::platform::launch_executable_path();
    out += launch ? "launch=" + utf8(*launch) + "\n" : "error=" + launch.error().message + "\n";
    auto current = korvel::platform::current_executable();
    out += current ? "current=" + utf8(*current) + "\n" : "error=" + current.error().message + "\n";
    // The record's path is itself one of the arguments, read back by the code under test.
    // Written beside it and renamed into place, so a reader never sees it half written.
    auto record = std::filesystem::u8path(args[1]);
    auto partial = record;
    partial += L".partial";
    std::FILE* file = _wfopen(partial.c_str(), L"wb");
    if (!file) return 3;
    bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    if (std::fclose(file) != 0 || !written) return 3;
    return MoveFileExW(partial.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 3;
}
