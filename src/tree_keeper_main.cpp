// korvel-tree-keeper: the keeper of the backend's process tree, installed beside the shell.
// A program of its own so that starting it loads none of the shell's toolkit libraries.
#include "platform/tree_keeper.hpp"

int main(int argc, char** argv) { korvel::platform::run_tree_keeper_program(argc, argv); }
