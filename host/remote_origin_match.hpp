#pragma once
// Whether a remote grant admits the caller's address: the one step of the permission check
// that needs URL Pattern.

#include "host/permission_table.hpp"

namespace korvel::host {

bool remote_origin_matches(const RemoteOrigin& grant, const net::Url& caller);

}  // namespace korvel::host
