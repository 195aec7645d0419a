// Starts the test backend with a grandchild through spawn_process, writes the child's id to
// the file named by its first argument once the grandchild's id (the second) has been
// written, then ends at once as a crash would, releasing nothing.

#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/process.hpp"
#include "platform/process_args.hpp"

int main() {
    auto args = korvel::platform::process_arguments();
    if (args.size() < 4) return 2;
    korvel::platform::SpawnOptions options;
    options.program = std::filesystem::u8path(args[3]);
    options.env = {{"KORVEL_TEST_HEALTH", "refuse"}, {"KORVEL_TEST_STDIN", "ignore"}, {"KORVEL_TEST_GRANDCHILD", args[2]}};
    options.pipe_stdin = true;
    auto child = korvel::platform::spawn_process(options);
    if (!child) return 3;
    for (int i = 0; i < 1000 && GetFileAttributesW(std::filesystem::u8path(args[2]).c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(10);
    std::string pid = std::to_string(child->pid()) + "\n";
    std::wstring record = std::filesystem::u8path(args[1]).native();
    std::wstring temporary = record + L".tmp";
    if (FILE* file = _wfopen(temporary.c_str(), L"wb")) {
        std::fwrite(pid.data(), 1, pid.size(), file);
        std::fclose(file);
        MoveFileExW(temporary.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    TerminateProcess(GetCurrentProcess(), 9);
    return 0;
}
