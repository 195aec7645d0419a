// Writes what the platform layer reports about this process, in UTF-8, to the file named
// by its first argument: "arg=" lines, then "launch=", "current=" or "error=" lines. Asked
// by a further argument it also writes:
//   handle=N   "inherited_pipe=BYTES": the bytes waiting in the pipe whose reading end has the
//              value N here (N "stdin": this process's standard input), or "inherited_pipe=none"
//              when that is no pipe of this process;
//   kill_tree  "kill_tree_ended=1|0": whether ChildProcess::kill_tree ended a child (a copy of
//              this probe that waits), which is then ended with its job either way.
// "sleep" as the only argument: waits 30 s and ends.

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/executable_path.hpp"
#include "platform/process.hpp"
#include "platform/process_args.hpp"
#include "platform/win32/unique_handle.hpp"

namespace {

std::string utf8(const std::filesystem::path& path) {
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

int main() {
    auto args = korvel::platform::process_arguments();
    if (args.size() == 2 && args[1] == "sleep") {
        Sleep(30000);
        return 0;
    }
    if (args.size() < 2) return 2;
    std::string out;
    for (const auto& arg : args) out += "arg=" + arg + "\n";
    auto launch = korvel::platform::launch_executable_path();
    out += launch ? "launch=" + utf8(*launch) + "\n" : "error=" + launch.error().message + "\n";
    auto current = korvel::platform::current_executable();
    out += current ? "current=" + utf8(*current) + "\n" : "error=" + current.error().message + "\n";
    for (const auto& arg : args) {
        if (arg.starts_with("handle=")) {
            auto handle = arg == "handle=stdin" ? GetStdHandle(STD_INPUT_HANDLE)
                                                : reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(std::stoull(arg.substr(7))));
            DWORD available = 0;
            bool pipe = PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) != FALSE;
            out += "inherited_pipe=" + (pipe ? std::to_string(available) : std::string("none")) + "\n";
        } else if (arg == "kill_tree" && current) {
            korvel::platform::SpawnOptions options;
            options.program = *current;
            options.args = {"sleep"};
            auto child = korvel::platform::spawn_process(options);
            if (!child) {
                out += "error=" + child.error().message + "\n";
                continue;
            }
            korvel::platform::win32::UniqueHandle watched(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(child->pid())));
            child->kill_tree();
            bool ended = watched && WaitForSingleObject(watched.get(), 0) == WAIT_OBJECT_0;
            out += std::string("kill_tree_ended=") + (ended ? "1" : "0") + "\n";
            child->end_remaining_tree();
        }
    }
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
