// Writes what the platform layer reports about this process, in UTF-8, to the file named
// by its first argument: "arg=" lines, then "launch=", "current=" or "error=" lines.

#include <cstdio>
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
    std::FILE* file = _wfopen(std::filesystem::u8path(args[1]).c_str(), L"wb");
    if (!file) return 3;
    std::fwrite(out.data(), 1, out.size(), file);
    std::fclose(file);
    return 0;
}
