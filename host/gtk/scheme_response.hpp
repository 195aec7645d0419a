#pragma once
// The answer to a request of one of our custom URI schemes.

#include <webkit2/webkit2.h>

#include <string>

namespace korvel::host::gtk {

// Finishes request with status and body; allow_origin, when given, lets that page read it.
void finish_scheme_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                           std::string body, const std::string& allow_origin = {});

}  // namespace korvel::host::gtk
