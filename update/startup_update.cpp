/*
 * Looks for a newer release at start-up, offers it in a dialog and installs it if the user agrees.
 * run_startup_update_check() turns the start mode into an optional delay, run_startup_check()
 * waits and then drives the offer to its end, and run_startup_offer() does the steps from query to
 * installation. The steps come in as functions, so the flow itself does not depend on the real
 * client, installer or restart.
 */
#include "update/startup_update.hpp"

#include <thread>

#include "update/install_package.hpp"
#include "update/make_update_client.hpp"
#include "update/update_commands.hpp"
#include "update/update_state.hpp"

namespace korvel_desktop {

korvel::host::DialogRequest startup_update_dialog(std::string_view version) {
    korvel::host::DialogRequest request;
    request.title = "KORVEL \u2014 update available";
    request.message = "KORVEL " + std::string(version) +
                      " is ready to install.\n\nThe app restarts to finish updating \u2014 your data stays exactly where it is.";
    request.kind = korvel::host::DialogKind::Info;
    request.accept_label = "Install now";
    request.reject_label = "Later";
    return request;
}

korvel::host::Task<void> run_startup_offer(korvel::host::HostApp app, StartupOfferSteps steps) {
    auto client = steps.make_client();
    if (!client) co_return;
    auto candidate = co_await client->query_feed();
    // Ends quietly both when the query failed and when it brought no candidate.
    if (!candidate || !*candidate) co_return;
    // A version that cannot name the installer file would fail the hand-over and restart the
    // shell, which would offer it again: refused, as install_update refuses it.
    if (!is_valid_version_text((*candidate)->version)) co_return;

    // Shown even while an installation runs: `installing` is looked at only after the answer.
    if (!app.show_blocking_dialog(startup_update_dialog((*candidate)->version))) co_return;

    UpdateState& state = app.get_state<UpdateState>();
    bool expected = false;
    // Claims the flag in one atomic step. If an installation already holds it, this one leaves
    // without clearing it, as it belongs to the other.
    if (!state.installing.compare_exchange_strong(expected, true)) co_return;

    auto package = co_await fetch_package(**candidate, [](std::uint64_t, std::optional<std::uint64_t>) {});
    if (!package) {
        // Released after a failed download, so that a later attempt can claim the flag.
        state.installing.store(false);
        co_return;
    }
    auto installed = steps.after_download.install(**candidate, *package);
    package = std::string();
    if (!installed) {
        steps.after_download.restart_shell();
        co_return;
    }
    state.installing.store(false);
}

korvel::host::Task<void> offer_startup_update(korvel::host::HostApp app) {
    // Each lambda holds its own copy of app, since app itself is moved away in the next statement.
    StartupOfferSteps steps{[app] { return make_update_client(app); },
                            InstallSteps{install_package, [app] { app.restart_shell(); }}};
    co_await run_startup_offer(std::move(app), std::move(steps));
}

void run_startup_check(korvel::host::HostApp app, std::optional<std::chrono::seconds> delay,
                       std::function<korvel::host::Task<void>(korvel::host::HostApp)> offer) {
    // The sleep blocks the calling thread, so this belongs on a thread of its own. Without a delay
    // check_requested is not consulted.
    if (delay) {
        std::this_thread::sleep_for(*delay);
        if (app.get_state<UpdateState>().check_requested.load()) return;
    }
    korvel::host::run_to_completion(offer(std::move(app)));
}

void run_startup_update_check(korvel::host::HostApp app, UpdateCheckStart start) {
    const auto delay = start == UpdateCheckStart::Delayed ? std::optional(kStartupCheckDelay) : std::nullopt;
    run_startup_check(std::move(app), delay, offer_startup_update);
}

}  // namespace korvel_desktop
