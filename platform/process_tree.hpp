#pragma once
// This process's own tree of descendants: kept in reach when a parent in it ends, and
// recognised, so that a child's leftovers can be found and ended and an answer from
// another program told from one of our own.

#include "support/error.hpp"

namespace korvel::platform {

// Makes descendants whose parent ends stay within this process's tree (they would
// otherwise leave it), adopted by this process. The shell does not: it would adopt what
// other programs start in sessions of their own (a browser a link opener starts). On POSIX
// each started child's keeper does it for that child's tree alone (see ChildProcess).
support::Result<void> keep_orphaned_descendants();

// Collects the ended processes that this process adopted as orphans: nobody else waits for
// them, and they would otherwise stay in the process table until it ends. Children it
// started itself are left to whoever waits for them.
void reap_adopted_zombies() noexcept;

// True while pid names a live process that descends from this one (this one itself is no
// descendant).
bool is_own_descendant(int pid);

}  // namespace korvel::platform
