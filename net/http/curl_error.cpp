/*
 * Converts libcurl result codes into support::Error values, one function for the easy interface
 * and one for the multi interface. Both put "http: " before libcurl's own text and keep the
 * numeric code; only the easy one sorts codes into kinds and adds transfer detail.
 */
#include "net/http/curl_error.hpp"

#include <string>

namespace korvel::net::http {

support::Error curl_error(CURLcode code, const char* detail) {
    using support::ErrorKind;
    // Codes not listed below keep this kind.
    ErrorKind kind = ErrorKind::Other;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        kind = ErrorKind::Timeout;
        break;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT:
        kind = ErrorKind::InvalidInput;
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        kind = ErrorKind::NotFound;
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_LOGIN_DENIED:
        kind = ErrorKind::AccessDenied;
        break;
    default:
        break;
    }
    std::string message = "http: ";
    message += curl_easy_strerror(code);
    // Without detail the message ends after libcurl's generic text, with no dangling colon.
    if (detail != nullptr && *detail != '\0') {
        message += ": ";
        message += detail;
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    }
    return support::Error(kind, std::move(message), static_cast<int>(code));
}

support::Error curl_multi_error(CURLMcode code) {
    return support::Error(support::ErrorKind::Other, std::string("http: ") + curl_multi_strerror(code),
                          static_cast<int>(code));
}

}  // namespace korvel::net::http
