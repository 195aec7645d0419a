#pragma once
// The start-up update check: the offer of a found release in a dialog, and the update
// thread's main that runs it once per run.

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/dialog.hpp"
#include "host/host_app.hpp"
#include "host/task_runtime.hpp"
#include "update/install_update.hpp"
#include "update/update_client.hpp"

namespace korvel_desktop {

inline constexpr std::chrono::seconds kStartupCheckDelay{60};

// The start-up update dialog for a release of this version.
korvel::host::DialogRequest startup_update_dialog(std::string_view version);

struct StartupOfferSteps {
    std::function<std::expected<UpdateClient, UpdateFailure>()> make_client;
    InstallSteps after_download;
};

// Asks the feed, offers a newer release and installs it on the user's word; every failure
// stays silent. Shares only `installing` with the page commands.
korvel::host::Task<void> run_startup_offer(korvel::host::HostApp app, StartupOfferSteps steps);

// run_startup_offer with this program's update client, installer hand-over and restart.
korvel::host::Task<void> offer_startup_update(korvel::host::HostApp app);

// The update thread's work with the delay and the offer given: after the delay (when one
// is given) it is left out if a page has asked for a check meanwhile.
void run_startup_check(korvel::host::HostApp app, std::optional<std::chrono::seconds> delay,
                       std::function<korvel::host::Task<void>(korvel::host::HostApp)> offer);

}  // namespace korvel_desktop
