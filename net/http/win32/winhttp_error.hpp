#pragma once
// WinHTTP's error codes in our error vocabulary: the one place where they are translated.

#include <windows.h>

#include <string_view>

#include "support/error.hpp"

namespace korvel::net::http::win32 {

// code: a WinHTTP (ERROR_WINHTTP_*) or Win32 error; detail says what the client was doing
// (may be empty).
support::Error winhttp_error(DWORD code, std::string_view detail);

}  // namespace korvel::net::http::win32
