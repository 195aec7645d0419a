#pragma once
// The children this process started itself and whose end somebody here waits for (a
// ChildProcess record's keeper, the reaper of detached starts). Every other child is one it
// adopted as a subreaper: nobody waits for those, so they are collected by
// reap_adopted_zombies.

#include <mutex>
#include <set>

namespace korvel::platform::posix {

class OwnChildren {
public:
    // Held while a child is started and entered, and while a zombie is checked and reaped,
    // so a child that ends at once is never taken for an adopted one.
    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

    // The callers hold lock().
    void add(int pid) { pids_.insert(pid); }
    void remove(int pid) { pids_.erase(pid); }
    bool contains(int pid) const { return pids_.contains(pid); }

private:
    std::mutex mutex_;
    std::set<int> pids_;
};

OwnChildren& own_children();

}  // namespace korvel::platform::posix
