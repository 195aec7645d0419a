// A start of a program with the single-instance service, as the shell's second start plays it:
//   single_instance_peer IDENTIFIER ARGS_FILE [ARG...]
// writes its own arguments (one "arg=" line each) to ARGS_FILE, then sets the service up.
// A hand-off ends it with 0 inside the setup; exit 3: the setup returned (no hand-off),
// 4: it failed.

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/services.hpp"
#include "platform/process_args.hpp"
#include "tests/fixtures/fixture_files.hpp"
#include "tests/support/headless_window_system.hpp"

int main() {
    auto args = korvel::platform::process_arguments();
    if (args.size() < 3) return 2;
    std::string record;
    for (const auto& arg : args) record += "arg=" + arg + "\n";
    korvel::testing::write_text(std::filesystem::u8path(args[2]), record);

    korvel::host::EmbeddedConfig config;
    config.settings.identifier = args[1];
    korvel::testing::HeadlessWindowSystem window_system;
    korvel::host::SingleInstanceService service([](korvel::host::HostApp&, std::vector<std::string>, std::string) {});
    korvel::host::ServiceContext context{config, korvel::host::HostApp(), window_system};
    return service.setup(context) ? 3 : 4;
}
