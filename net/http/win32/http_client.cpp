// The HTTP client of the Windows form, on WinHTTP: TLS through the system (Schannel and its
// certificate store), the system's proxy settings with auto-configuration. Each transfer
// runs WinHTTP's blocking calls on a thread of its own, so no task worker waits on one.

#include "net/http/http_client.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <utility>

#include "net/http/content_length.hpp"
#include "net/http/transfer_events.hpp"
#include "net/http/win32/handles.hpp"
#include "net/http/win32/server_certificate.hpp"
#include "net/http/win32/wide.hpp"
#include "net/http/win32/winhttp_error.hpp"
#include "support/ascii.hpp"

namespace korvel::net::http {
namespace {

using support::ascii_iequal;
using win32::narrow;
using win32::UniqueInternet;
using win32::widen;
using win32::winhttp_error;

// Counts redirects followed, not requests sent: one get() may send up to eleven requests.
constexpr int kMaxRedirects = 10;
// Size of the read buffer, and so the most body bytes one chunk event carries.
constexpr DWORD kReadSize = 64 * 1024;
// With no other bound, connecting still gives up, as libcurl's default does.
constexpr std::chrono::milliseconds kConnectLimit = std::chrono::minutes(5);

using Clock = std::chrono::steady_clock;

// Marks the transfer abandoned when the awaiting coroutine ends, however it ends.
struct AbandonOnExit {
    // A transfer thread blocked in push() for want of room is released by this; one that is
    // reading the body stops at its next check of abandoned().
    std::shared_ptr<TransferEvents> transfer;
    ~AbandonOnExit() { transfer->abandon(); }
};

// The time-outs of one transfer: the whole-transfer limit and the stall limit.
class Limits {
public:
    // The deadline is fixed here, once. perform() keeps one Limits for all its hops, so redirects
    // and proxy lookups use up the same time as the body.
    explicit Limits(const ClientOptions& options) : stall_(options.stall_limit) {
        if (options.timeout) deadline_ = Clock::now() + *options.timeout;
    }

    // Looks at the whole-transfer deadline only; without one it is false however long the server
    // has been silent.
    bool expired() const { return deadline_ && Clock::now() >= *deadline_; }

    // Milliseconds for the next wait on the network: the time left or the stall limit,
    // whichever is shorter; -1: none.
    int next_wait(std::optional<std::chrono::milliseconds> cap = std::nullopt) const {
        // The cap is just a first candidate: the stall limit and the time left can shorten it but
        // not lengthen it.
        std::optional<std::chrono::milliseconds> wait = cap;
        if (stall_) wait = wait ? std::min(*wait, std::chrono::milliseconds(*stall_)) : *stall_;
        if (deadline_) {
            // A deadline already passed still gives 1 ms, because WinHTTP takes a time-out of 0 to
            // mean no limit. With a stall limit of 30 s and 12 s left, the result is 12000.
            const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now()),
                                       std::chrono::milliseconds(1));
            wait = wait ? std::min(*wait, left) : left;
        }
        if (!wait) return -1;
        // The lower bound also turns a stall limit of 0 into 1 ms, and the upper one keeps a very
        // long limit from overflowing the int that WinHTTP takes.
        return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(wait->count(), 1, 0x7fffffff));
    }

    // The values are worked out at the moment of the call and do not shrink by themselves, so
    // perform() applies them anew to each hop's request.
    support::Result<void> apply(HINTERNET request) const {
        const int wait = next_wait();
        // Name lookup and connecting use the capped value, sending and receiving the plain one.
        // With no limits set, connect is 300000 and wait is -1, which leaves sending and receiving
        // unbounded.
        const int connect = next_wait(kConnectLimit);
        // The wait for the answer's head has a time-out of its own (90 s unless set).
        int head_wait = wait;
        if (!WinHttpSetTimeouts(request, connect, connect, wait, wait) ||
            !WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_wait, sizeof(head_wait)))
            return std::unexpected(winhttp_error(GetLastError(), "cannot set the time-outs"));
        return {};
    }

private:
    std::optional<Clock::time_point> deadline_;
    std::optional<std::chrono::seconds> stall_;
};

support::Error timed_out() { return winhttp_error(ERROR_WINHTTP_TIMEOUT, "the transfer took longer than its time-out"); }

// The failure of a blocking call: a time-out that the whole-transfer limit set is one.
support::Error call_failed(const Limits& limits, std::string_view what) {
    // Read before anything else, since a later system call could overwrite the thread's last
    // error.
    const DWORD code = GetLastError();
    // Once the deadline has passed, the call's own code no longer matters: whatever it reported,
    // the caller gets the time-out error.
    if (limits.expired()) return timed_out();
    return winhttp_error(code, what);
}

// A session for a request to this address, through the system's proxy for it:
// auto-configuration (a script or detection) first, then the fixed proxy and its bypass
// list; none of them set: direct. A session per request, since the proxy is fixed when the
// session opens (wine's WinHTTP takes no other proxy setting), and it keeps no cookie or
// connection for a later transfer.
support::Result<UniqueInternet> open_session(const std::wstring& user_agent, const std::wstring& url,
                                             const Limits& limits) {
    // Shared by the proxy cases below, which differ only in the access type, the proxy and the
    // bypass list.
    auto open = [&user_agent](DWORD access, const wchar_t* proxy, const wchar_t* bypass)
        -> support::Result<UniqueInternet> {
        UniqueInternet session(WinHttpOpen(user_agent.c_str(), access, proxy, bypass, 0));
        if (!session) return std::unexpected(winhttp_error(GetLastError(), "cannot open a session"));
        return session;
    };
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
    // Settings that cannot be read are not an error: the request then goes out directly.
    if (!WinHttpGetIEProxyConfigForCurrentUser(&settings))
        return open(WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS);
    // The three strings belong to the caller after the call above, so they get owners at once and
    // are freed on every return path. The finished session does not depend on them, as WinHttpOpen
    // is done with its arguments when it returns.
    const win32::UniqueGlobalText auto_config_url(settings.lpszAutoConfigUrl);
    const win32::UniqueGlobalText proxy(settings.lpszProxy);
    const win32::UniqueGlobalText bypass(settings.lpszProxyBypass);

    if (settings.fAutoDetect || auto_config_url) {
        // The lookup needs a session handle of its own. This one goes direct, since the proxy is
        // what is still being looked for.
        auto finder = open(WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS);
        if (!finder) return std::unexpected(std::move(finder.error()));
        // Fetching the script counts against the transfer's own time-outs.
        if (auto bounded = limits.apply(finder->get()); !bounded) return std::unexpected(std::move(bounded.error()));
        WINHTTP_AUTOPROXY_OPTIONS automatic{};
        // Both sources may be set together; then both flags are passed in one lookup.
        if (auto_config_url) {
            automatic.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
            automatic.lpszAutoConfigUrl = auto_config_url.get();
        }
        if (settings.fAutoDetect) {
            automatic.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
            automatic.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        }
        automatic.fAutoLogonIfChallenged = TRUE;
        WINHTTP_PROXY_INFO found{};
        if (WinHttpGetProxyForUrl(finder->get(), url.c_str(), &automatic, &found)) {
            // The lookup allocates these strings too, so they are owned here like the settings
            // above.
            const win32::UniqueGlobalText found_proxy(found.lpszProxy);
            const win32::UniqueGlobalText found_bypass(found.lpszProxyBypass);
            // A successful lookup is final. If it names no proxy, the answer is a direct
            // connection, and the fixed proxy below is not consulted.
            if (found.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && found_proxy)
                return open(WINHTTP_ACCESS_TYPE_NAMED_PROXY, found_proxy.get(),
                            found_bypass ? found_bypass.get() : WINHTTP_NO_PROXY_BYPASS);
            return open(WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS);
        }
        // No answer from auto-configuration: the fixed settings, as the system does.
    }
    if (proxy) return open(WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.get(), bypass ? bypass.get() : WINHTTP_NO_PROXY_BYPASS);
    return open(WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS);
}

// Checks the server's certificate against the added CA when the request is about to go.
struct CertificateCheck {
    // Borrowed: perform() owns the store and keeps it open for all hops.
    HCERTSTORE ca_store = nullptr;
    std::wstring host_name;
    // Tells a certificate that passed from a callback that did not run: both leave refusal empty.
    bool checked = false;
    std::optional<support::Error> refusal;
};

extern "C" {
// WinHTTP calls this through a C interface, so no exception may leave it. It cannot return a
// verdict either; it leaves one in the CertificateCheck that context points to, for perform() to
// read after the send. A context of 0 means that no check was asked for.
static void CALLBACK on_status(HINTERNET request, DWORD_PTR context, DWORD status, LPVOID, DWORD) noexcept {
    if (status != WINHTTP_CALLBACK_STATUS_SENDING_REQUEST || context == 0) return;
    auto* check = reinterpret_cast<CertificateCheck*>(context);
    try {
        // Set before the work starts, so that a failure further down shows up as a refusal with
        // its reason and not as a missing check.
        check->checked = true;
        PCCERT_CONTEXT presented = nullptr;
        DWORD size = sizeof(presented);
        if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &presented, &size) ||
            presented == nullptr) {
            check->refusal = winhttp_error(GetLastError(), "cannot read the server's certificate");
            return;
        }
        // The query hands over a certificate context that the caller must free, which this owner
        // does.
        const win32::UniqueCertificate certificate(presented);
        if (auto verified = win32::verify_server_certificate(certificate.get(), check->ca_store, check->host_name);
            !verified)
            check->refusal = std::move(verified.error());
    } catch (...) {
        // A check that could not be completed counts as a refusal.
        check->refusal = winhttp_error(ERROR_NOT_ENOUGH_MEMORY, "cannot check the server's certificate");
    }
}
}

// The parts of a URL in the form WinHttpConnect and WinHttpOpenRequest take them.
struct Address {
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring target;  // path and query
};

support::Result<Address> crack(const std::string& url) {
    const auto wide = widen(url);
    if (!wide) return std::unexpected(winhttp_error(ERROR_NO_UNICODE_TRANSLATION, "the address is not UTF-8"));
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    // A length of -1 asks WinHttpCrackUrl to point into the given string instead of copying. The
    // pointers stay valid only while wide lives, so the parts are copied into address before the
    // function returns.
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
        static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide->c_str(), static_cast<DWORD>(wide->size()), 0, &parts))
        return std::unexpected(winhttp_error(GetLastError(), "cannot read the address " + url));
    // Also covers redirect targets, since perform() cracks the address of each hop.
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        return std::unexpected(winhttp_error(ERROR_WINHTTP_UNRECOGNIZED_SCHEME, url));
    Address address;
    address.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    address.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    address.port = parts.nPort;
    address.target.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    address.target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    // A fragment is for the client only and is not part of what a request sends.
    if (const auto hash = address.target.find(L'#'); hash != std::wstring::npos) address.target.resize(hash);
    // The request target must begin with a slash: an empty path becomes "/", and a bare "?q=1"
    // becomes "/?q=1".
    if (address.target.empty() || address.target.front() != L'/') address.target.insert(0, 1, L'/');
    if (address.host.empty()) return std::unexpected(winhttp_error(ERROR_WINHTTP_INVALID_URL, url));
    return address;
}

// The address a Location value names, read against the address that answered with it.
std::string resolve_location(const std::string& base, std::string_view location) {
    const auto scheme_end = location.find(':');
    const auto first_delimiter = location.find_first_of("/?#");
    // A colon marks a scheme only when it comes before any "/", "?" or "#". In "/a:b" the slash
    // comes first, so that value is a path.
    if (scheme_end != std::string_view::npos && scheme_end > 0 &&
        (first_delimiter == std::string_view::npos || scheme_end < first_delimiter))
        return std::string(location);
    const auto colon = base.find(':');
    // A value starting with two slashes brings its own host and takes only the scheme. This has to
    // be tested before the single slash, which it would match as well.
    if (location.starts_with("//")) return base.substr(0, colon + 1) + std::string(location);
    // Skips the colon and the two slashes, so that the search finds the end of the host and port.
    const auto authority_end = base.find_first_of("/?#", colon + 3);
    const std::string origin = base.substr(0, authority_end);
    if (location.starts_with("/")) return origin + std::string(location);
    std::string path = authority_end == std::string::npos ? "/" : base.substr(authority_end);
    // The base's own query and fragment play no part in a relative address.
    path.resize(std::min(path.find_first_of("?#"), path.size()));
    if (location.starts_with("?")) return origin + path + std::string(location);
    // Drops the last segment and keeps its slash: with a base path of "/a/b?x=1" and a location of
    // "c", path goes from "/a/b" to "/a/" and the result ends in "/a/c".
    path.resize(path.rfind('/') + 1);
    return origin + path + std::string(location);
}

std::string lower_scheme(std::string_view url) {
    // Without a colon, find() gives npos and min() turns that into the full length, so the whole
    // text is returned in lower case.
    return support::ascii_lowercase(url.substr(0, std::min(url.find(':'), url.size())));
}

// The result is a view into the argument and is valid only as long as the text behind it. A blank
// line gives an empty view.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // read_head() splits at the line feed alone, so a line still ends in a carriage return, which
    // is removed here.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Call it only after WinHttpReceiveResponse has succeeded, as there are no headers to query before
// that.
support::Result<ResponseHead> read_head(HINTERNET request) {
    ResponseHead head;
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return std::unexpected(winhttp_error(GetLastError(), "cannot read the status"));
    head.status = static_cast<long>(status);

    size = 0;
    // This call is meant to fail: with no buffer it reports the size needed, in bytes, through the
    // insufficient-buffer error. Any other outcome leaves a head with its status and no headers.
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return head;
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
        return std::unexpected(winhttp_error(GetLastError(), "cannot read the headers"));
    // On success size is the length written, in bytes and without the terminator, so this cuts off
    // the spare room.
    raw.resize(size / sizeof(wchar_t));
    const std::string text = narrow(raw);
    // The first line of the raw block is the status line, which has been read as a number above.
    bool status_line = true;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + at, end - at);
        // Steps over the line feed. After a last line without one, this lands past the end and
        // stops the loop.
        at = end + 1;
        if (status_line) {
            status_line = false;
            continue;
        }
        if (trim(line).empty()) continue;
        // Has to come before the colon test, because a continuation line may contain a colon of
        // its own.
        if ((line.front() == ' ' || line.front() == '\t') && !head.headers.empty()) {
            // An obsolete folded line continues the header before it.
            head.headers.back().value += ' ';
            head.headers.back().value += trim(line);
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            head.headers.push_back(
                Header{std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
        }
    }
    return head;
}

// Refuses an announced body over the limit. Every Content-Length counts, so no duplicate
// can slip a larger one past the check.
std::optional<support::Error> check_announced_length(const ResponseHead& head,
                                                     std::optional<std::uint64_t> max_body_bytes) {
    // Without a limit, nothing is refused here.
    if (!max_body_bytes) return std::nullopt;
    for (const auto& header : head.headers) {
        if (!ascii_iequal(header.name, "Content-Length")) continue;
        const auto announced = parse_content_length(header.value);
        // An announcement equal to the limit passes. A value that does not parse is passed over
        // here, and the byte count kept in perform() still applies to the body.
        if (announced && *announced > *max_body_bytes)
            return winhttp_error(ERROR_FILE_TOO_LARGE, "the answer announces a body of " + std::to_string(*announced) +
                                                           " bytes, more than the limit of " +
                                                           std::to_string(*max_body_bytes));
    }
    return std::nullopt;
}

// Other 3xx codes, such as 304, are not followed and reach the caller as the final answer.
bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Joins the headers into one text with a line end after each, the form WinHttpAddRequestHeaders
// takes. An empty list gives an empty block, which perform() does not add.
support::Result<std::wstring> header_block(const std::vector<Header>& headers) {
    std::string block;
    for (const auto& header : headers) {
        // A line break inside a name or value would end the header early and start another one,
        // and a NUL would cut the text short, so the whole request is refused instead.
        const auto bad = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
        if (std::ranges::any_of(header.name, bad) || std::ranges::any_of(header.value, bad) ||
            header.name.find(':') != std::string::npos || header.name.empty())
            return std::unexpected(winhttp_error(ERROR_WINHTTP_INVALID_HEADER, "header " + header.name));
        block += header.name + ": " + header.value + "\r\n";
    }
    auto wide = widen(block);
    if (!wide) return std::unexpected(winhttp_error(ERROR_NO_UNICODE_TRANSLATION, "a header is not UTF-8"));
    return std::move(*wide);
}

// One whole GET, redirects included; body chunks go to the transfer as they arrive. The
// result is the Done event.
TransferEvent perform(TransferEvents& transfer, std::string url, const std::vector<Header>& headers, const ClientOptions& options) {
    TransferEvent done;
    done.type = TransferEvent::Type::Done;
    // Moves done out, so the result must be returned at once and done not used again.
    auto fail = [&done](support::Error error) {
        done.error = std::move(error);
        return std::move(done);
    };
    const Limits limits(options);

    const auto user_agent = widen(options.user_agent);
    if (!user_agent) return fail(winhttp_error(ERROR_NO_UNICODE_TRANSLATION, "the user agent is not UTF-8"));
    // Headers and the added CA file are prepared before the loop: a bad one fails without any
    // network traffic, and the hops share the result.
    auto extra_headers = header_block(headers);
    if (!extra_headers) return fail(std::move(extra_headers.error()));
    win32::UniqueStore ca_store;
    if (!options.extra_ca_file.empty()) {
        auto loaded = win32::load_ca_store(options.extra_ca_file);
        if (!loaded) return fail(std::move(loaded.error()));
        ca_store = std::move(*loaded);
    }

    // Each pass is one hop with its own session, connection and request. All three are closed when
    // the pass ends, in the reverse of the order they were opened.
    for (int redirects = 0;; ++redirects) {
        auto address = crack(url);
        if (!address) return fail(std::move(address.error()));
        // The conversion can be dereferenced unchecked because crack() has just converted the same
        // text with success.
        auto session = open_session(*user_agent, *widen(url), limits);
        if (!session) return fail(std::move(session.error()));
        const UniqueInternet connection(WinHttpConnect(session->get(), address->host.c_str(), address->port, 0));
        if (!connection) return fail(winhttp_error(GetLastError(), "cannot open a connection"));
        // With escaping turned off, path and query are sent as the address spells them, so a "%2F"
        // in it is not escaped a second time.
        const DWORD request_flags = (address->secure ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE |
                                    WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
        const UniqueInternet request(WinHttpOpenRequest(connection.get(), L"GET", address->target.c_str(), nullptr,
                                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, request_flags));
        if (!request) return fail(winhttp_error(GetLastError(), "cannot open a request"));

        // Redirects are followed here, so that each hop's certificate is checked and no
        // hop goes from https down to http.
        DWORD disabled = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
        if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof(disabled)))
            return fail(winhttp_error(GetLastError(), "cannot turn redirects off"));
        // Set for each request from the time still left: after 20 s of a 60 s limit, a second hop
        // starts with at most 40 s for a wait.
        if (auto bounded = limits.apply(request.get()); !bounded) return fail(std::move(bounded.error()));
        if (!extra_headers->empty() &&
            !WinHttpAddRequestHeaders(request.get(), extra_headers->c_str(), static_cast<DWORD>(extra_headers->size()),
                                      WINHTTP_ADDREQ_FLAG_ADD))
            return fail(winhttp_error(GetLastError(), "cannot add the headers"));

        CertificateCheck check;
        DWORD_PTR context = 0;
        // Without an added CA file or on plain http, context stays 0 and the system's own verdict
        // on the certificate stands unchanged.
        if (ca_store && address->secure) {
            // The system would refuse the added CA's certificates; the check is ours.
            DWORD security = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
            if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof(security)))
                return fail(winhttp_error(GetLastError(), "cannot set the certificate check"));
            if (WinHttpSetStatusCallback(request.get(), &on_status, WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0) ==
                WINHTTP_INVALID_STATUS_CALLBACK)
                return fail(winhttp_error(GetLastError(), "cannot set the certificate check"));
            check.ca_store = ca_store.get();
            check.host_name = address->host;
            // WinHTTP passes this pointer back to on_status(), so check has to stay in place
            // during the send.
            context = reinterpret_cast<DWORD_PTR>(&check);
        }

        const BOOL sent = WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                                             0, 0, context);
        // Looked at before the result of the send, so that the reason for a refusal is reported
        // rather than a general send error.
        if (check.refusal) return fail(std::move(*check.refusal));
        if (!sent) return fail(call_failed(limits, "cannot send the request"));
        // The unknown-CA error was switched off above, so a send during which the callback did not
        // run must not count as verified.
        if (context != 0 && !check.checked)
            return fail(winhttp_error(ERROR_WINHTTP_SECURE_FAILURE, "the server's certificate was not checked"));
        if (!WinHttpReceiveResponse(request.get(), nullptr))
            return fail(call_failed(limits, "cannot read the answer"));

        auto head = read_head(request.get());
        if (!head) return fail(std::move(head.error()));
        if (is_redirect(head->status)) {
            // A redirect status without a Location cannot be followed and is treated as the final
            // answer.
            if (const auto location = head->header("Location")) {
                // Tested before following: values 0 to 9 let ten redirects through, and the
                // eleventh fails.
                if (redirects == kMaxRedirects)
                    return fail(winhttp_error(ERROR_WINHTTP_REDIRECT_FAILED,
                                              "more than " + std::to_string(kMaxRedirects) + " redirects"));
                std::string next = resolve_location(url, *location);
                // Compares with the hop just made. A chain may go up from http to https, but from
                // then on it has to stay there.
                if (address->secure && lower_scheme(next) != "https")
                    return fail(winhttp_error(ERROR_WINHTTP_UNRECOGNIZED_SCHEME,
                                              "refused a redirect from https to " + next));
                url = std::move(next);
                continue;
            }
        }
        // A redirect that is followed does not get this far, so only the final answer's body is
        // measured and read.
        if (auto over = check_announced_length(*head, options.max_body_bytes)) return fail(std::move(*over));

        bool head_sent = false;
        std::uint64_t body_bytes = 0;
        // The low-speed window: bytes received since it began.
        auto window_start = Clock::now();
        std::uint64_t window_bytes = 0;
        std::string buffer(kReadSize, '\0');
        for (;;) {
            // Checked between reads, so a read already waiting finishes or times out first. The
            // Done event returned here is dropped by push().
            if (transfer.abandoned()) return fail(winhttp_error(ERROR_WINHTTP_OPERATION_CANCELLED, "abandoned"));
            if (limits.expired()) return fail(timed_out());
            const int wait = limits.next_wait();
            // Renewed before each read, since the time left has shrunk. It also ends a silent
            // connection, which the low-speed check below cannot see because it runs only after
            // bytes have come in.
            WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, const_cast<int*>(&wait), sizeof(wait));
            // What has arrived, then only that: a read of more waits until it has all it
            // asked for, which would hide a trickle from the low-speed check.
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(request.get(), &available))
                return fail(call_failed(limits, "cannot read the body"));
            // Nothing available after a successful call means the body is complete.
            if (available == 0) break;
            DWORD read = 0;
            // Bounded twice: by what has arrived and by the size of the buffer. The remainder is
            // picked up in the next pass.
            if (!WinHttpReadData(request.get(), buffer.data(), std::min(available, kReadSize), &read))
                return fail(call_failed(limits, "cannot read the body"));
            if (read == 0) break;
            body_bytes += read;
            // Catches bodies with no announced length or a false one. A body of exactly the limit
            // passes, and the piece that crosses it is not handed to the task.
            if (options.max_body_bytes && body_bytes > *options.max_body_bytes)
                return fail(winhttp_error(ERROR_FILE_TOO_LARGE, "the answer's body goes on past the limit of " +
                                                                    std::to_string(*options.max_body_bytes) + " bytes"));
            window_bytes += read;
            // Judged only once the window is at least as long as the stall limit; then a new
            // window begins. With a floor of 100 and a limit of 10 s, a window needs 1000 bytes to
            // pass.
            if (options.stall_limit && Clock::now() - window_start >= *options.stall_limit) {
                // A floor of 0 counts as 1, as otherwise no window could fall short.
                const std::uint64_t floor = std::max<std::uint32_t>(options.low_speed_floor, 1);
                if (window_bytes < floor * static_cast<std::uint64_t>(options.stall_limit->count()))
                    return fail(winhttp_error(ERROR_WINHTTP_TIMEOUT,
                                              "fewer than " + std::to_string(floor) + " bytes a second for " +
                                                  std::to_string(options.stall_limit->count()) + " s"));
                window_start = Clock::now();
                window_bytes = 0;
            }
            TransferEvent chunk;
            chunk.data.assign(buffer.data(), read);
            if (!head_sent) {
                // Sent along with the first chunk only, because the task needs the status before
                // it can pass on any of the body.
                chunk.head = *head;
                head_sent = true;
            }
            // Time spent waiting for the task to take the body is not the server's.
            const auto before_push = Clock::now();
            // This queue was made without a resume function, so the call blocks while the task is
            // behind.
            transfer.push(std::move(chunk));
            // Moves the window's start forward by the wait: after 3 s blocked in push(), the
            // window is no older than before the call.
            window_start += Clock::now() - before_push;
        }
        // An answer with an empty body sent no chunk, so its head travels with Done.
        if (!head_sent) done.head = std::move(*head);
        return done;
    }
}

// Takes its own copies, because the thread is detached and may outlive the coroutine and the
// client that started it. The shared pointer keeps the queue alive for as long.
void run(std::shared_ptr<TransferEvents> transfer, std::string url, std::vector<Header> headers,
         ClientOptions options) noexcept {
    try {
        transfer->push(perform(*transfer, std::move(url), headers, options));
    } catch (...) {
        // Only allocation throws here; the task still hears of the end.
        try {
            TransferEvent done;
            done.type = TransferEvent::Type::Done;
            done.error = support::Error(support::ErrorKind::Other, "http: out of memory");
            transfer->push(std::move(done));
        } catch (...) {
            transfer->abandon();
        }
    }
}

}  // namespace

asio::awaitable<support::Result<Response>> Client::get(std::string url, std::vector<Header> headers,
                                                       ChunkCallback on_chunk) const {
    auto transfer = std::make_shared<TransferEvents>();
    // In place before the thread starts, so every way out of this coroutine is covered, including
    // its destruction while it is suspended.
    const AbandonOnExit abandon_on_exit{transfer};
    try {
        // The options are copied for the thread, while on_chunk stays behind: receive_response()
        // calls it from the awaiting task.
        std::thread(run, transfer, std::move(url), std::move(headers), options_).detach();
    } catch (const std::system_error& error) {
        co_return std::unexpected(winhttp_error(static_cast<DWORD>(error.code().value()), "cannot start a thread"));
    }

    // options_ is passed by reference, so the client must live until the returned awaitable has
    // finished.
    co_return co_await receive_response(*transfer, options_, on_chunk);
}

}  // namespace korvel::net::http
