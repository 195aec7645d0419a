#include "platform/os_error.hpp"

#include <winsock2.h>
#include <windows.h>

#include <string>

#include "platform/win32/unique_handle.hpp"
#include "platform/win32/wide_text.hpp"

namespace korvel::platform {
namespace {

// Win32 and Winsock codes share one number space, so one table serves both.
support::ErrorKind kind_of(int code) {
    switch (code) {
    case WSAEADDRINUSE: return support::ErrorKind::AddrInUse;
    case ERROR_ACCESS_DENIED:
    case WSAEACCES: return support::ErrorKind::AccessDenied;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return support::ErrorKind::NotFound;
    case WAIT_TIMEOUT:
    case WSAETIMEDOUT: return support::ErrorKind::Timeout;
    case ERROR_INVALID_PARAMETER:
    case WSAEINVAL: return support::ErrorKind::InvalidInput;
    default: return support::ErrorKind::Os;
    }
}

}  // namespace

std::string os_error_text(int code) {
    wchar_t* raw = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
    win32::LocalBuffer<wchar_t> message(raw);
    std::wstring_view wide = length > 0 && message ? std::wstring_view(message.get(), length) : std::wstring_view();
    while (!wide.empty() && (wide.back() == L' ' || wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'\t'))
        wide.remove_suffix(1);
    std::string text = wide.empty() ? std::string("Unknown error") : win32::utf8_from_wide(wide);
    return text + " (" + std::to_string(code) + ")";
}

support::Error os_error(int code) { return support::Error(kind_of(code), os_error_text(code), code); }

}  // namespace korvel::platform
