#pragma once
// The compiled-in permission table: which page may call which command.

#include "host/permission_table.hpp"

namespace korvel_desktop {

// The six page commands for the loader page and the backend's pages, the page functions'
// default sets for the loader page, each in window "main" only. A pattern that no longer
// compiles is a fatal error of the calling thread.
korvel::host::PermissionTable build_permission_table();

// The backend's address pattern, as the permission table grants it the page commands.
inline constexpr const char* kBackendAddressPattern = "http://127.0.0.1:18181/*";

}  // namespace korvel_desktop
