// korvel-tree-keeper: the keeper of the backend's process tree, installed beside the shell.
// A program of its own so that starting it loads none of the shell's toolkit libraries.
#include "platform/posix/tree_keeper.hpp"

extern char** environ;

int main(int argc, char** argv) { korvel::platform::posix::run_tree_keeper(argc, argv, environ); }
