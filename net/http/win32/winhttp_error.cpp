/*
 * Turns a numeric system error into a support::Error with a kind, a readable message and the
 * original number. The switch picks the kind, and system_text fetches the system's wording,
 * converts it to UTF-8 and falls back to the bare number when there is none.
 */
#include "net/http/win32/winhttp_error.hpp"

#include <winhttp.h>

#include <memory>
#include <string>

#include "net/http/win32/wide.hpp"

namespace korvel::net::http::win32 {
namespace {

// WSAETIMEDOUT: wine's WinHTTP reports a read that ran past its receive time-out with the
// socket's code.
constexpr DWORD kSocketTimedOut = 10060;

// FormatMessageW allocates its buffer with LocalAlloc, so delete would be the wrong release.
struct LocalFreer {
    void operator()(wchar_t* text) const { LocalFree(text); }
};

// The system's text for the code: WinHTTP's own messages live in winhttp.dll.
std::string system_text(DWORD code) {
    wchar_t* buffer = nullptr;
    // ALLOCATE_BUFFER makes the call store a pointer, hence the cast of &buffer below.
    // IGNORE_INSERTS is needed because no arguments are passed for placeholders. The module's
    // messages are searched before the system's.
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                        FORMAT_MESSAGE_FROM_HMODULE;
    const DWORD length = FormatMessageW(flags, GetModuleHandleW(L"winhttp.dll"), code, 0,
                                        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const std::unique_ptr<wchar_t, LocalFreer> owned(buffer);
    std::string text = length > 0 ? narrow(std::wstring_view(buffer, length)) : std::string();
    // System messages usually end in a full stop and a line break, which would split the line once
    // the detail is appended.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    if (text.empty()) text = "WinHTTP error " + std::to_string(code);
    return text;
}

}  // namespace

support::Error winhttp_error(DWORD code, std::string_view detail) {
    using support::ErrorKind;
    ErrorKind kind = ErrorKind::Other;
    switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case kSocketTimedOut:
        kind = ErrorKind::Timeout;
        break;
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_INVALID_HEADER:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NO_UNICODE_TRANSLATION:
        kind = ErrorKind::InvalidInput;
        break;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        kind = ErrorKind::NotFound;
        break;
    // Certificate failures and a refused login share one kind; the code kept in the error still
    // tells them apart.
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_LOGIN_FAILURE:
        kind = ErrorKind::AccessDenied;
        break;
    default:
        break;
    }
    // Gives "http: text: detail", or "http: text" without a trailing colon when the detail is
    // empty.
    std::string message = "http: " + system_text(code);
    if (!detail.empty()) {
        message += ": ";
        message += detail;
    }
    return support::Error(kind, std::move(message), static_cast<int>(code));
}

}  // namespace korvel::net::http::win32
