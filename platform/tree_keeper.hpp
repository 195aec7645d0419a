#pragma once
// The program korvel-tree-keeper (Linux): the keeper of a started child's process tree, see
// ChildProcess. Its whole run is here, so the program itself is only its entry.

namespace korvel::platform {

// Runs the keeper with the program's arguments and environment; never returns.
[[noreturn]] void run_tree_keeper_program(int argc, char** argv);

}  // namespace korvel::platform
