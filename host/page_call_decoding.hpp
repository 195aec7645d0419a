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

// Each part of a call is bounded before the shell copies it: the relay in the page's world
// cuts what it carries one past each bound, and decoding checks the bounds again.

// The largest argument text either channel takes.
inline constexpr std::size_t kMaxCallArguments = 16 * 1024 * 1024;
// The invoke key is 32 random bytes in lower-case hex.
inline constexpr std::size_t kInvokeKeyLength = 64;
// Every command name the shell knows is far shorter.
inline constexpr std::size_t kMaxCommandName = 128;
// A calling page's address (and the request channel's Origin header): the practical
// limit of a URL in browsers.
inline constexpr std::size_t kMaxPageAddress = 2 * 1024 * 1024;

inline constexpr std::string_view kArgumentsTooLarge = "the call's arguments are too large";
inline constexpr std::string_view kAddressTooLong = "the calling page's address is too long";

// The request channel carries the arguments percent-encoded in this header and never reads
// the request's body: WebKitGTK crashes reading some bodies a page can build (a Blob, a File,
// a FormData holding one), and nothing the page sends tells their kind reliably.
inline constexpr std::string_view kArgumentsHeader = "X-Korvel-Args";

// The parts of a request-channel request that decoding looks at.
struct RequestCallParts {
    std::optional<std::string_view> method;
    std::optional<std::string_view> path;  // as the request carried it, still percent-encoded
    // Header values; nullopt when the header is absent.
    std::optional<std::string_view> origin;
    std::optional<std::string_view> invoke_key;
    std::optional<std::string_view> content_type;
    std::optional<std::string_view> arguments;  // kArgumentsHeader, percent-encoded JSON text
};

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

DecodedCall decode_request_call(const RequestCallParts& parts, std::string_view invoke_key);

// A message of the message channel's relay: a JSON object with the string members "key",
// "cmd", "args" and "url", or "too_large" true in place of "args".
DecodedCall decode_message_call(std::string_view message, std::string_view invoke_key);

// The command name of a request path "/<percent-encoded name>"; nullopt when an escape is
// not two hex digits. Decoding stops one byte past kMaxCommandName: a longer name is
// refused by its first bytes.
std::optional<std::string> command_from_path(std::string_view path);

}  // namespace korvel::host
