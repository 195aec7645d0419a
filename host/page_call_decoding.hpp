#pragma once
// What the two channels of the command bridge received, decoded into a page call before
// admission. Every byte here comes from a page: any text, any size, any encoding.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "host/window_system.hpp"

namespace korvel::host {

// The largest argument text either channel takes.
inline constexpr std::size_t kMaxCallArguments = 16 * 1024 * 1024;

inline constexpr std::string_view kArgumentsTooLarge = "the call's arguments are too large";

// The parts of a request-channel request that decoding looks at.
struct RequestCallParts {
    std::optional<std::string_view> method;
    std::optional<std::string_view> path;  // as the request carried it, still percent-encoded
    // Header values; nullopt when the header is absent.
    std::optional<std::string_view> origin;
    std::optional<std::string_view> invoke_key;
    std::optional<std::string_view> content_type;
};

// The body as read from the request, at most kMaxCallArguments bytes; nullopt when longer.
using BodyReader = std::function<std::optional<std::string>()>;

// Gets no answer at all; the reason goes to the log line.
struct DroppedCall {
    std::string reason;
};

// Answered at once with this text, before admission. allow_origin is set when the caller's
// origin is known, so that the page can read the answer.
struct RefusedCall {
    int status = 400;
    std::string text;
    std::string allow_origin;
};

// A decoded call: the respond member is left for the channel to fill.
using DecodedCall = std::variant<DroppedCall, RefusedCall, RawPageCall>;

// The body is read only once the call carries the right key.
DecodedCall decode_request_call(const RequestCallParts& parts, std::string_view invoke_key,
                                const BodyReader& read_body);

// A message of the message channel's relay: a JSON object with the string members "key",
// "cmd", "args" and "url", or "too_large" true in place of "args".
DecodedCall decode_message_call(std::string_view message, std::string_view invoke_key);

// The command name of a request path "/<percent-encoded name>"; nullopt when an escape is
// not two hex digits.
std::optional<std::string> command_from_path(std::string_view path);

}  // namespace korvel::host
