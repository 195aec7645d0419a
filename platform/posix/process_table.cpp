/*
 * Reads the numeric directories of /proc into two maps, one from pid to entry and one from parent
 * to children. The descendant queries then walk the second map and read nothing from /proc again,
 * so their answers are as old as the table.
 */
#include "platform/posix/process_table.hpp"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace korvel::platform::posix {
namespace {

bool is_process_directory_name(const char* name) {
    // Without this test an empty name would pass, since the loop finds no character to refuse.
    if (*name == '\0') return false;
    for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
    }
    return true;
}

}  // namespace

std::optional<ProcessEntry> read_process_entry(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    // The command name (field 2) may hold blanks and parentheses, so parsing starts after
    // its last ')': state, ppid, pgrp, session.
    auto close_paren = line.rfind(')');
    if (close_paren == std::string::npos) return std::nullopt;
    ProcessEntry entry;
    // For "42 (a) b) S 1 42 40" the scan starts after the second parenthesis and yields S, 1, 42
    // and 40; fewer than four fields count as no entry.
    if (std::sscanf(line.c_str() + close_paren + 1, " %c %d %d %d", &entry.state, &entry.ppid, &entry.pgrp,
                    &entry.session) != 4)
        return std::nullopt;
    return entry;
}

ProcessTable ProcessTable::take() {
    ProcessTable table;
    DIR* dir = opendir("/proc");
    if (!dir) return table;
    while (dirent* item = readdir(dir)) {
        if (!is_process_directory_name(item->d_name)) continue;
        int pid = std::atoi(item->d_name);
        auto entry = read_process_entry(pid);
        // A process can end between the listing and this read.
        if (!entry) continue;
        table.entries_.emplace(pid, *entry);
        table.children_.emplace(entry->ppid, pid);
    }
    closedir(dir);
    return table;
}

std::set<int> ProcessTable::descendants_of(int pid) const {
    std::set<int> found = with_descendants({pid});
    found.erase(pid);
    return found;
}

std::set<int> ProcessTable::with_descendants(const std::set<int>& seeds) const {
    std::set<int> found(seeds);
    std::vector<int> pending(seeds.begin(), seeds.end());
    while (!pending.empty()) {
        int parent = pending.back();
        pending.pop_back();
        auto [first, last] = children_.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            // Only a pid not yet in found is queued, so each is expanded once and the walk ends
            // even if the links form a loop.
            if (found.insert(it->second).second) pending.push_back(it->second);
        }
    }
    return found;
}

}  // namespace korvel::platform::posix
