#include "platform/detached_process.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/os_error.hpp"

extern char** environ;

namespace korvel::platform {

support::Result<void> start_detached(const DetachedStart& start) {
    std::string program = start.program.native();
    std::string argv0 = start.argv0.empty() ? program : start.argv0;
    std::vector<std::string> args = start.args;
    std::vector<char*> argv;
    argv.push_back(argv0.data());
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawnp searches PATH only for a name without a slash, as execvp does.
    int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return std::unexpected(os_error(rc, "cannot start " + program));
    // Nobody looks at the child's end, but it must be collected so it never lingers as a zombie.
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the child stays a zombie until this process ends; it still runs.
    }
    return {};
}

}  // namespace korvel::platform
