#pragma once
// The update client of this program: the application's updater settings as they are, with
// stop_backend_before_install as the pre-install hook and the 1200 s feed time-out.

#include <expected>

#include "host/host_app.hpp"
#include "update/update_client.hpp"

namespace korvel_desktop {

// The pre-install hook: stops the backend before an installer takes over, and nothing else
// of the exit work. Owns its own copy of the application handle.
class StopBackendBeforeInstall {
public:
    explicit StopBackendBeforeInstall(korvel::host::HostApp app) : app_(std::move(app)) {}
    void operator()() const;

private:
    korvel::host::HostApp app_;
};

// Neither blocks nor touches the network.
std::expected<UpdateClient, UpdateFailure> make_update_client(const korvel::host::HostApp& app);

}  // namespace korvel_desktop
