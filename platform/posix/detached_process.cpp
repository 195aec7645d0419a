#include "platform/detached_process.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/os_error.hpp"
#include "platform/posix/own_children.hpp"
#include "platform/process_tree.hpp"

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
    int rc = 0;
    {
        auto lock = posix::own_children().lock();
        // posix_spawnp searches PATH only for a name without a slash, as execvp does.
        rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
        if (rc == 0) posix::own_children().add(pid);
    }
    if (rc != 0) return std::unexpected(os_error(rc, "cannot start " + program));
    // Nobody looks at the child's end, but it must be collected so it never lingers as a
    // zombie, and so must what it leaves behind once that has ended.
    auto reap = [pid] {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        {
            auto lock = posix::own_children().lock();
            while (::waitpid(pid, nullptr, WNOHANG) < 0 && errno == EINTR) {
            }
            posix::own_children().remove(pid);
        }
        reap_adopted_zombies();
    };
    try {
        std::thread(reap).detach();
    } catch (const std::system_error&) {
        // Without a thread the child is collected as an adopted one by a later start.
        auto lock = posix::own_children().lock();
        posix::own_children().remove(pid);
    }
    reap_adopted_zombies();
    return {};
}

}  // namespace korvel::platform
