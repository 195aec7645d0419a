// Searches the backend bundle from this program's own location, as the shell does, and
// prints the bundle directory or "error: " and the error text; with an argument, writes
// it to that file instead (no console output to read there).

#include <cstdio>
#include <fstream>
#include <string>

#include "backend/bundle_search.hpp"
#include "platform/executable_path.hpp"
#include "platform/path_text.hpp"
#include "platform/process_args.hpp"

int main() {
    // The resource root as the host gives it: the running executable's directory, every
    // link resolved.
    korvel::support::Result<std::filesystem::path> root = korvel::platform::current_executable();
    if (root) root = root->parent_path();
    auto bundle = korvel_desktop::search_backend_bundle(root, korvel::platform::launch_executable_path());
    std::string line = bundle ? korvel::platform::path_text(*bundle) : "error: " + bundle.error().message;
    auto args = korvel::platform::process_arguments();
    if (args.size() > 1) {
        std::ofstream(std::filesystem::u8path(args[1]), std::ios::binary) << line << "\n";
    } else {
        std::printf("%s\n", line.c_str());
    }
    return 0;
}
