#pragma once
// Failure to compile or apply a URL pattern: what the URL Pattern Standard throws as a TypeError.

#include <string>

namespace korvel::net {

struct UrlPatternError {
    std::string message;
};

}  // namespace korvel::net
