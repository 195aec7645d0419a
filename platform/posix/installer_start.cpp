#include "platform/installer_start.hpp"

#include "platform/process.hpp"

namespace korvel::platform {

void start_installer(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    SpawnOptions options;
    options.program = program;
    options.args = arguments;
    // Released at once: the record neither waits for nor ends the installer.
    (void)spawn_process(options);
}

}  // namespace korvel::platform
