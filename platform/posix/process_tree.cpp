#include "platform/process_tree.hpp"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"
#include "platform/posix/own_children.hpp"
#include "platform/posix/process_table.hpp"

namespace korvel::platform {
namespace {

// Far beyond any real chain of parents; only guards the walk against a table that changes
// under it.
constexpr int kMaxAncestors = 4096;

}  // namespace

support::Result<void> keep_orphaned_descendants() {
    // An orphan goes to its nearest living ancestor that is a subreaper instead of init.
    if (prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) return std::unexpected(os_error(errno));
    return {};
}

void reap_adopted_zombies() noexcept {
    try {
        const int self = getpid();
        const auto table = posix::ProcessTable::take();
        for (const auto& [pid, entry] : table.entries()) {
            if (entry.ppid != self || entry.state != 'Z') continue;
            auto lock = posix::own_children().lock();
            if (posix::own_children().contains(pid)) continue;
            while (waitpid(pid, nullptr, WNOHANG) < 0 && errno == EINTR) {
            }
        }
    } catch (...) {
        // Without a table nothing can be told apart; the next call tries again.
    }
}

bool is_own_descendant(int pid) {
    const int self = getpid();
    if (pid <= 0 || pid == self) return false;
    int current = pid;
    for (int step = 0; step < kMaxAncestors; ++step) {
        auto entry = posix::read_process_entry(current);
        if (!entry) return false;
        if (entry->ppid == self) return true;
        if (entry->ppid <= 1) return false;
        current = entry->ppid;
    }
    return false;
}

}  // namespace korvel::platform
