/*
 * Tests the caller's address against the grant's pattern; a grant without one admits nobody.
 */
#include "host/remote_origin_match.hpp"

#include "net/url.hpp"
#include "net/url_pattern.hpp"

namespace korvel::host {

bool remote_origin_matches(const RemoteOrigin& grant, const net::Url& caller) {
    return grant.pattern && grant.pattern->test(caller);
}

}  // namespace korvel::host
