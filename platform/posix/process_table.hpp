#pragma once
// A snapshot of the system's processes from /proc, for finding trees of descendants.

#include <map>
#include <optional>
#include <set>

namespace korvel::platform::posix {

struct ProcessEntry {
    char state = 0;  // 'Z' for one that has ended and waits for its parent
    int ppid = 0;
    int pgrp = 0;
    int session = 0;
};

// One process's entry, or none once it has gone (or when /proc cannot tell).
std::optional<ProcessEntry> read_process_entry(int pid);

// Every process this one may see, by id. Processes that end while it is taken are left out.
class ProcessTable {
public:
    static ProcessTable take();

    const std::map<int, ProcessEntry>& entries() const { return entries_; }
    // pid and everything below it through parent links (pid itself left out).
    std::set<int> descendants_of(int pid) const;
    // seeds and everything below them through parent links.
    std::set<int> with_descendants(const std::set<int>& seeds) const;

private:
    std::map<int, ProcessEntry> entries_;
    std::multimap<int, int> children_;  // ppid -> pid
};

}  // namespace korvel::platform::posix
