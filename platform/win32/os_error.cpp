#include "platform/os_error.hpp"

#include <winsock2.h>
#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>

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

bool is_socket_error(int code) { return code >= WSABASEERR && code < WSABASEERR + 2000; }

struct ModuleFreer {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};

// The system keeps Winsock's messages in its own table; where a system keeps them in
// Winsock's module instead, that module's table is read too. Loaded once, from the system
// folder only.
HMODULE socket_messages() {
    static const std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFreer> module(
        LoadLibraryExW(L"ws2_32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    return module.get();
}

}  // namespace

std::string os_error_text(int code) {
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    HMODULE module = is_socket_error(code) ? socket_messages() : nullptr;
    if (module) flags |= FORMAT_MESSAGE_FROM_HMODULE;
    wchar_t* raw = nullptr;
    // Language 0: the user's language, or the nearest the table has.
    DWORD length = FormatMessageW(flags, module, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
    win32::LocalBuffer<wchar_t> message(raw);
    std::wstring_view wide = length > 0 && message ? std::wstring_view(message.get(), length) : std::wstring_view();
    while (!wide.empty() && (wide.back() == L' ' || wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'\t'))
        wide.remove_suffix(1);
    // A system without a text for the code (wine has none for Winsock's) still tells which
    // kind of code it is.
    std::string text = !wide.empty()           ? win32::utf8_from_wide(wide)
                       : is_socket_error(code) ? std::string("Windows Sockets error")
                                               : std::string("Unknown error");
    return text + " (" + std::to_string(code) + ")";
}

support::Error os_error(int code) { return support::Error(kind_of(code), os_error_text(code), code); }

}  // namespace korvel::platform
