#pragma once
// An HTTP/1.1 client: on libcurl, or in the Windows form on WinHTTP (win32/). Requests are
// awaited on an Asio executor; the transfers run on threads of the client's own (one libcurl
// multi thread; a thread per WinHTTP transfer), so no task worker blocks while a transfer is
// under way.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "support/error.hpp"

namespace korvel::net::http {

struct Header {
    std::string name;
    std::string value;
};

// "korvel-desktop/" and the program's version.
std::string default_user_agent();

struct ClientOptions {
    // One product token: name/version.
    std::string user_agent = default_user_agent();
    // Covers connecting, sending and reading the whole answer; none: no limit.
    std::optional<std::chrono::milliseconds> timeout;
    // A transfer whose rate stays under low_speed_floor bytes a second for this long fails
    // as timed out; none: no limit. With the floor at 1 this ends only a transfer that
    // receives nothing at all.
    std::optional<std::chrono::seconds> stall_limit;
    std::uint32_t low_speed_floor = 1;
    // The most body bytes one answer may carry, whatever its status: an answer whose
    // Content-Length announces more fails before its body is read, and one that sends more
    // fails once it has; none: no limit.
    std::optional<std::uint64_t> max_body_bytes;
    // False: the body goes only to the chunk callback and the response's body stays empty,
    // so a caller that keeps the body itself does not hold it twice.
    bool keep_body = true;
    // CA certificates added to the system's trust store (never replacing it); empty: none.
    std::filesystem::path extra_ca_file;
};

struct ResponseHead {
    long status = 0;
    std::vector<Header> headers;  // of the final answer, after redirects
    // The first header of that name, compared without ASCII case.
    std::optional<std::string_view> header(std::string_view name) const;
};

struct Response {
    ResponseHead head;
    std::string body;
};

// Called on the awaiting task's thread, between two reads, for each piece of the body of an
// answer whose status is in 200-299.
using ChunkCallback = std::function<void(std::string_view chunk, const ResponseHead& head)>;

class Client {
public:
    explicit Client(ClientOptions options) : options_(std::move(options)) {}

    // GET with at most 10 redirects followed (never from https to http), no compression
    // asked for, the proxy from the standard environment variables (Windows: the system's
    // proxy settings with auto-configuration) and certificates always verified. The body is read
    // whole into the response (and also handed to on_chunk when given). A failed set-up,
    // a failed transfer or a time-out is the error.
    asio::awaitable<support::Result<Response>> get(std::string url, std::vector<Header> headers,
                                                   ChunkCallback on_chunk = {}) const;

    const ClientOptions& options() const { return options_; }

private:
    ClientOptions options_;
};

}  // namespace korvel::net::http
