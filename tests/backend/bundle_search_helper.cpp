// Searches the backend bundle from this program's own location, as the shell does, and
// prints the bundle directory or "error: " and the error text.

#include <cstdio>

#include "backend/bundle_search.hpp"
#include "platform/executable_path.hpp"
#include "platform/process_args.hpp"

int main() {
    // The resource root as the host gives it: the running executable's directory, every
    // link resolved.
    korvel::support::Result<std::filesystem::path> root = korvel::platform::current_executable();
    if (root) root = root->parent_path();
    auto bundle = korvel_desktop::search_backend_bundle(root, korvel::platform::launch_executable_path());
    if (bundle) {
        std::printf("%s\n", bundle->c_str());
    } else {
        std::printf("error: %s\n", bundle.error().message.c_str());
    }
    return 0;
}
