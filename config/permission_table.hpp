#pragma once
// The compiled-in permission table: which page may call which command.

#include "host/permission_table.hpp"
#include "support/contract.hpp"

namespace korvel_desktop {

// The six page commands for the loader page and the backend's pages, the page functions'
// default sets for the loader page, each in the main window only. A pattern that no longer
// compiles is a fatal error of the calling thread.
korvel::host::PermissionTable build_permission_table();

// The backend's address pattern, as the permission table grants it the page commands.
inline constexpr const char* kBackendAddressPattern = korvel::contract::kBackendAddressPattern.data();

}  // namespace korvel_desktop
