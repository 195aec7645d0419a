#pragma once
// The keeper of a started child's tree: the program korvel-tree-keeper beside this executable,
// or else this same executable started again in a mode of its own (chosen by its first
// argument before main runs, so every program that starts children through spawn_process
// has it). The keeper starts the child, is the subreaper of the
// child's tree alone, so the daemons the child leaves stay in reach, reports the child's
// end, and ends the whole tree when asked or once this process is gone: the end of the
// control socket tells it, whatever way this process ended. This process itself adopts
// nothing, so nothing outside the child's tree is ever ended with it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/error.hpp"

namespace korvel::platform::posix {

// What the control socket carries to the keeper, one byte each.
inline constexpr char kEndTree = 'e';  // end the whole tree, collect it, and exit
inline constexpr char kRelease = 'r';  // nobody asks any more: collect the tree as it ends, then exit

struct KeptChild {
    int pid = -1;
    int keeper_pid = -1;
    int control_fd = -1;  // our end of the control socket
    int status_fd = -1;   // reading end of the keeper's reports; non-blocking
};

// The keeper's whole run, in the keeper process: argv[1] is its mode, argv[2] the child's
// program and argv[2..] the child's argument vector; fd 3 the control socket, fd 4 its reports.
[[noreturn]] void run_tree_keeper(int argc, char** argv, char** envp);

// Starts the keeper, which starts the program argv[0] with argv and env, in its own
// process group, with stdin_fd (when not negative) as its standard input and cwd (when not
// empty) as its working directory. Returns once the keeper has reported the start; a start
// the keeper could not make is the error of the system, with its code.
support::Result<KeptChild> start_kept_child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                            const std::filesystem::path& cwd, int stdin_fd);

// A report of the keeper once the child has ended: its exit status (exit code, or 128 + the
// signal). None while nothing has come.
std::optional<int> read_child_end(int status_fd);

// Asks the keeper to end the tree and waits, within a bound, for the keeper to have done it
// and ended; a keeper that overstays the bound is killed. Collects the keeper.
void end_kept_tree(int keeper_pid, int control_fd, int status_fd);

}  // namespace korvel::platform::posix
