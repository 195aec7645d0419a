/*
 * Takes the pending update out of the shared state, downloads it and hands it to the installer,
 * then answers the page. install_update reads the argument and supplies the real steps, while
 * run_install_update does the work on UpdateState. The installing flag in that state admits one
 * run at a time, and its two counters are zeroed and then fed by the download callback.
 */
#include "update/install_update.hpp"

#include "support/ascii.hpp"
#include "update/install_package.hpp"
#include "update/update_commands.hpp"
#include "update/update_error_code.hpp"

namespace korvel_desktop {

bool is_valid_version_text(std::string_view version) {
    if (version.empty() || version.size() > 32) return false;
    for (const char c : version) {
        const bool allowed = korvel::support::is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.';
        if (!allowed) return false;
    }
    return true;
}

korvel::host::Task<std::optional<CommandAnswer>> run_install_update(UpdateState& state, std::string version,
                                                                   InstallSteps steps,
                                                                   std::chrono::seconds low_speed_window) {
    if (!is_valid_version_text(version)) co_return command_error(CommandErrorCode::invalid);

    // Of two calls at once only one changes false to true; the other answers busy. From here on, a
    // return that leaves the shell running must clear the flag, or later installs stay busy.
    bool expected = false;
    if (!state.installing.compare_exchange_strong(expected, true)) co_return command_error(CommandErrorCode::busy);

    std::optional<UpdateCandidate> candidate;
    {
        auto pending = state.pending.lock();
        if (!*pending || (*pending)->version != version) {
            state.installing.store(false);
            co_return command_error(CommandErrorCode::stale);
        }
        candidate = std::move(*pending);
        // Moving out of an optional leaves it engaged, so the reset is what empties the slot. The
        // candidate is used up: after a failed download the same version answers stale until
        // pending is filled again.
        pending->reset();
    }

    state.downloaded.store(0);
    state.total.store(0);
    auto package = co_await fetch_package(*candidate, [&state](std::uint64_t length, std::optional<std::uint64_t> content_length) {
        state.downloaded.fetch_add(length);
        if (content_length) state.total.store(*content_length);
    }, low_speed_window);
    if (!package) {
        state.installing.store(false);
        co_return command_error(update_error_code(package.error()));
    }

    auto installed = steps.install(*candidate, *package);
    package = std::string();
    if (!installed) {
        // installing stays set: the restarted process starts with fresh state.
        steps.restart_shell();
        co_return std::nullopt;
    }
    state.installing.store(false);
    co_return nlohmann::json(nullptr);
}

korvel::host::Task<void> install_update(korvel::host::CommandCall call) {
    auto version = korvel::host::read_string_arg(call, "version");
    if (!version) {
        call.reply.reject(version.error());
        co_return;
    }
    korvel::host::HostApp app = call.caller.app();
    UpdateState& state = app.get_state<UpdateState>();
    // app sits in this coroutine's frame until the await ends, so the lambda may hold it by
    // reference.
    auto answer = co_await run_install_update(state, std::move(*version),
                                              InstallSteps{install_package, [&app] { app.restart_shell(); }});
    if (!answer) co_return;
    // Tests whether the expected holds a value, not the JSON inside it: a null body still
    // resolves.
    if (*answer) {
        call.reply.resolve(**answer);
    } else {
        call.reply.reject(answer->error());
    }
}

}  // namespace korvel_desktop
