#pragma once
// Failure of the URL parser, named after the URL Standard's validation errors.

#include <string>

namespace korvel::net {

// name is the validation error in plain words, e.g. "relative URL without a base",
// "invalid port number", "invalid IPv4 address".
struct UrlError {
    std::string name;
};

}  // namespace korvel::net
