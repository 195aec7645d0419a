/*
 * Downloads an update package into memory and hands it out only once its signature has been
 * verified. Each chunk passes through one callback that reports progress, feeds the signature
 * check and appends to the package, whose growth is held to a limit taken from the caller's cap
 * and the machine's memory. Failures are reported in a fixed order: the address, the transfer, the
 * HTTP status and last the signature.
 */
#include "update/fetch_package.hpp"

#include <algorithm>

#include "net/http/http_client.hpp"
#include "platform/memory.hpp"
#include "support/ascii.hpp"
#include "update/minisign_signature.hpp"
#include "update/release_manifest.hpp"

namespace korvel_desktop {
namespace {

// Header names are compared without regard to case, so a configured "ACCEPT" also keeps the
// default from being added.
bool has_accept_header(const std::vector<korvel::net::http::Header>& headers) {
    for (const auto& header : headers) {
        if (korvel::support::ascii_iequal(header.name, "accept")) return true;
    }
    return false;
}

// A status that is not listed gives an empty text, which status_with_reason takes as "number
// only".
std::string_view reason_phrase(long status) {
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
    }
}

// Room for needed bytes without the string's own doubling, which could ask for twice the
// limit: a body without Content-Length grows by doubling up to the limit and no further.
void reserve_within(std::string& package, std::size_t needed, std::uint64_t limit) {
    // Most chunks end here, since earlier growth has left room for them.
    if (needed <= package.capacity()) return;
    // With a capacity of 600, 700 bytes needed and a limit of 1000, doubling gives 1200, which the
    // limit cuts to 1000. needed wins over the limit, so the append that follows always has room.
    const std::uint64_t doubled = std::max<std::uint64_t>(needed, std::uint64_t{package.capacity()} * 2);
    // A new string is filled and swapped in because reserve on the old one may itself round up to
    // twice its capacity. Until the swap both buffers exist.
    std::string grown;
    grown.reserve(static_cast<std::size_t>(std::max<std::uint64_t>(needed, std::min(doubled, limit))));
    grown.append(package);
    package.swap(grown);
}

std::uint64_t package_size_limit(std::uint64_t cap) {
    // An allocation beyond the machine's memory fails, and a failed allocation ends the process.
    if (const auto memory = korvel::platform::physical_memory_bytes()) return std::min(cap, *memory);
    // The amount of memory is unknown, so the caller's cap stands alone.
    return cap;
}

}  // namespace

// 404 becomes "404 Not Found", while an unlisted status such as 299 stays "299".
std::string status_with_reason(long status) {
    std::string text = std::to_string(status);
    if (const auto reason = reason_phrase(status); !reason.empty()) {
        text += ' ';
        text += reason;
    }
    return text;
}

// The candidate is taken by reference, so the caller has to keep it alive until the task has
// finished.
korvel::host::Task<std::expected<std::string, UpdateFailure>> fetch_package(const UpdateCandidate& candidate,
                                                                           PackageChunkCallback on_chunk,
                                                                           std::chrono::seconds stall_limit,
                                                                           std::uint64_t size_cap) {
    // Tested before a client exists, so a refused address causes no request at all.
    if (!is_secure_package_address(candidate.download_url))
        co_return std::unexpected(UpdateFailure{UpdateFailureKind::HttpFailure, "the package address must use https"});

    // A copy, because the candidate is const and the default header is added for this request
    // only.
    std::vector<korvel::net::http::Header> headers = candidate.headers;
    if (!has_accept_header(headers)) headers.push_back({"Accept", "application/octet-stream"});

    const std::uint64_t size_limit = package_size_limit(size_cap);
    // A fresh client per download: no cookie or connection outlives it.
    korvel::net::http::ClientOptions options;
    options.extra_ca_file = candidate.extra_ca_file;
    // The stall limit comes from the caller, while the low-speed floor below is a constant for
    // package downloads.
    options.stall_limit = stall_limit;
    options.low_speed_floor = kPackageLowSpeedFloor;
    // The client gets the same limit as the buffer; collect relies on this when it reserves the
    // announced length.
    options.max_body_bytes = size_limit;
    options.keep_body = false;  // the package is collected below, once
    const korvel::net::http::Client http(std::move(options));

    // Read before the download so that an "ED" signature's hash runs over each chunk as it
    // arrives; its failures are still reported only after the download, as before.
    PackageSignatureCheck signature_check(candidate.pubkey, candidate.signature);

    std::string package;
    bool first_chunk = true;
    std::optional<std::uint64_t> content_length;
    // The captured locals live in the coroutine's frame, so the references stay valid while the
    // download is suspended at co_await.
    auto collect = [&](std::string_view chunk, const korvel::net::http::ResponseHead& head) {
        if (first_chunk) {
            first_chunk = false;
            // Read once, from the first chunk's head. If the header is missing or does not parse,
            // content_length stays empty, and on_chunk is told so instead of being given a total.
            if (const auto value = head.header("Content-Length")) content_length = parse_content_length(*value);
            // Reserved whole, so the buffer is not grown by doubling. The client has refused
            // an announced length over the limit before the first chunk.
            if (content_length && *content_length <= size_limit) {
                package.reserve(*content_length);
            }
        }
        // Reports the size of this chunk, not a running sum; adding up is left to the callback.
        if (on_chunk) on_chunk(chunk.size(), content_length);
        signature_check.update(chunk);
        // Called before the append, so that the append finds enough capacity and the string never
        // grows by its own rule.
        reserve_within(package, package.size() + chunk.size(), size_limit);
        package.append(chunk);
    };

    auto response = co_await http.get(candidate.download_url, std::move(headers), collect);
    if (!response) co_return std::unexpected(failure_from(response.error(), UpdateFailureKind::HttpFailure));
    // Tested before the signature, so the body of an error page is reported as a failed download
    // and not as a rejected signature. Whatever was collected is dropped.
    const long status = response->head.status;
    if (status < 200 || status > 299)
        co_return std::unexpected(UpdateFailure{UpdateFailureKind::DownloadStatus,
                                                "Download request failed with status: " + status_with_reason(status)});

    // The whole package is passed as well, for signatures whose check cannot run over the chunks
    // as they arrive.
    auto verified = signature_check.finish(package);
    if (!verified) co_return std::unexpected(std::move(verified.error()));
    co_return std::move(package);
}

}  // namespace korvel_desktop
