// The Windows form has no URL Pattern yet, so no grant there holds a compiled pattern:
// a remote caller is never admitted. Goes once net/ builds URL Pattern for Windows.
#include "host/remote_origin_match.hpp"

namespace korvel::host {

bool remote_origin_matches(const RemoteOrigin&, const net::Url&) { return false; }

}  // namespace korvel::host
