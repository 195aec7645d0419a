#pragma once
// libcurl's error codes in our error vocabulary: the one place where they are translated.

#include <curl/curl.h>

#include "support/error.hpp"

namespace korvel::net::http {

// detail is curl's error buffer for the transfer (may be empty or null).
support::Error curl_error(CURLcode code, const char* detail);
support::Error curl_multi_error(CURLMcode code);

}  // namespace korvel::net::http
