/*
 * Launches programs that nobody waits for and reaps them in the background. start_detached builds
 * the argument vector and passes it to a single DetachedReaper, which spawns the child, records it
 * and wakes a thread that sleeps in poll until something ends. Children given to collect_detached
 * join the same table. mutex_ guards that table, and own_children() is updated in step with each
 * spawn and reap.
 */
#include "platform/detached_process.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/posix/detached_reaper.hpp"
#include "platform/posix/own_children.hpp"
#include "platform/posix/spawn_attributes.hpp"
#include "platform/posix/unique_fd.hpp"

extern char** environ;

namespace korvel::platform {
namespace posix {
namespace {

// Without a descriptor for some child (pidfd_open refused), the thread looks again this often.
constexpr int kRecheckMs = 200;

// Where both locks are held, mutex_ is taken before the own_children() lock; the reverse order
// could deadlock.
class DetachedReaper {
public:
    // Never destroyed: the thread runs until the process ends, and a start may come while
    // the program's static objects go.
    static DetachedReaper& instance() {
        static DetachedReaper* reaper = new DetachedReaper;
        return *reaper;
    }

    support::Result<void> start(const std::string& program, std::vector<char*>& argv) {
        std::lock_guard guard(mutex_);
        // With 64 counted children uncollected, the 65th start fails with EAGAIN before any
        // process exists. A slot frees when run() reaps the child, not at its exit.
        if (counted_ >= kMaxDetachedStarts)
            return std::unexpected(os_error(EAGAIN, "cannot start " + program + ": too many starts still running"));
        // Comes before the spawn, since a child started without the thread would have nobody to
        // reap it.
        if (auto ready = ensure_thread(); !ready) return ready;

        const CleanSpawnAttributes attr(ProcessGroup::Ours);
        pid_t pid = 0;
        int rc = 0;
        {
            // Spawn and registration share one hold of the lock, so no other holder can find the
            // child running yet unregistered.
            auto lock = own_children().lock();
            // posix_spawnp searches PATH only for a name without a slash, as execvp does.
            rc = ::posix_spawnp(&pid, program.c_str(), nullptr, attr.get(), argv.data(), environ);
            if (rc == 0) own_children().add(pid);
        }
        if (rc != 0) return std::unexpected(os_error(rc, "cannot start " + program));
        add(pid, true);
        return {};
    }

    void adopt(int pid) noexcept {
        try {
            // Released on leaving the try block, so the blocking wait in collect_now runs without
            // mutex_.
            std::lock_guard guard(mutex_);
            if (ensure_thread()) {
                add(pid, false);
                return;
            }
        } catch (...) {
        }
        // No thread: the one wait that cannot hang, for a keeper whose tree has ended.
        collect_now(pid);
    }

private:
    struct Entry {
        int pid;
        UniqueFd ended;  // readable once the child has ended; none when the system gave none
        bool counted;
    };

    // The callers hold mutex_.
    support::Result<void> ensure_thread() {
        if (thread_started_) return {};
        // Non-blocking, because run() reads it after every wake-up, even when only a child's
        // descriptor was ready.
        wake_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake_) return std::unexpected(os_error(errno, "cannot watch detached starts"));
        try {
            std::thread([this] { run(); }).detach();
        } catch (const std::system_error& error) {
            return std::unexpected(os_error(error.code().value(), "cannot watch detached starts"));
        }
        thread_started_ = true;
        return {};
    }

    void add(int pid, bool counted) {
        int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        entries_.push_back({pid, UniqueFd(ended), counted});
        if (counted) ++counted_;
        const std::uint64_t one = 1;
        (void)!write(wake_.get(), &one, sizeof one);
    }

    static void collect_now(int pid) noexcept {
        auto lock = own_children().lock();
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        own_children().remove(pid);
    }

    void run() noexcept {
        std::vector<pollfd> fds;
        for (;;) {
            bool recheck = false;
            fds.clear();
            {
                // The set is used after the lock is gone: only this thread erases entries, so
                // their descriptors stay open during poll.
                std::lock_guard guard(mutex_);
                fds.push_back({wake_.get(), POLLIN, 0});
                for (const auto& entry : entries_) {
                    if (entry.ended) fds.push_back({entry.ended.get(), POLLIN, 0});
                    else recheck = true;
                }
            }
            if (poll(fds.data(), fds.size(), recheck ? kRecheckMs : -1) < 0 && errno != EINTR) {
                // Only a lack of memory for the set: try again a moment later.
                std::this_thread::sleep_for(std::chrono::milliseconds(kRecheckMs));
            }
            // Drained before the scan: an entry added after this read leaves the counter set, so
            // the next poll returns at once.
            std::uint64_t count = 0;
            (void)!read(wake_.get(), &count, sizeof count);
            std::lock_guard guard(mutex_);
            // Tries each entry, ready or not, which covers those without a descriptor. A waitpid
            // error such as ECHILD also drops the entry, so it cannot keep its slot.
            std::erase_if(entries_, [this](const Entry& entry) {
                auto lock = own_children().lock();
                pid_t result;
                do {
                    result = waitpid(entry.pid, nullptr, WNOHANG);
                } while (result < 0 && errno == EINTR);
                if (result == 0) return false;
                // Done under the same lock as the waitpid: a reaped pid may be reused, and a late
                // removal could strike a new child.
                own_children().remove(entry.pid);
                if (entry.counted) --counted_;
                return true;
            });
        }
    }

    std::mutex mutex_;
    std::vector<Entry> entries_;
    std::size_t counted_ = 0;
    UniqueFd wake_;
    bool thread_started_ = false;
};

}  // namespace

void collect_detached(int pid) noexcept { DetachedReaper::instance().adopt(pid); }

}  // namespace posix

support::Result<void> start_detached(const DetachedStart& start) {
    std::string program = start.program.native();
    std::string argv0 = start.argv0.empty() ? program : start.argv0;
    // Copied because argv needs writable pointers; the copies must outlive the call, and args must
    // not grow once those pointers are taken.
    std::vector<std::string> args = start.args;
    std::vector<char*> argv;
    argv.push_back(argv0.data());
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return posix::DetachedReaper::instance().start(program, argv);
}

}  // namespace korvel::platform
