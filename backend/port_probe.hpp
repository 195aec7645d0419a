#pragma once
// Makes sure no other program holds the backend's address before the backend is started.

#include <cstdint>

#include "host/dialog.hpp"
#include "host/host_app.hpp"
#include "support/error.hpp"

namespace korvel_desktop {

// Binds and listens on 127.0.0.1:port and lets go at once. The port error's message is
// "KORVEL local address 127.0.0.1:{port} is unavailable: {error}", with the failure's kind.
korvel::support::Result<void> check_backend_port(std::uint16_t port);

// The port-in-use notice for a port error.
korvel::host::DialogRequest port_in_use_dialog(const korvel::support::Error& port_error);

// The backend port free: success. Taken or not bindable: shows the port-in-use notice,
// waits until the user closes it, then returns the port error.
korvel::support::Result<void> probe_backend_port(korvel::host::HostApp& app);

}  // namespace korvel_desktop
