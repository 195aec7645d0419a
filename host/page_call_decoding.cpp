/*
 * Turns what a page sent over either channel into a call for admission, a refusal with status and
 * text, or a silent drop. The request decoder settles the origin first, because its later refusals
 * carry it, and compares the key before it decodes path or arguments. The message decoder must
 * parse the JSON first, since the key is inside it.
 */
#include "host/page_call_decoding.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "host/echoed_text.hpp"
#include "net/url.hpp"
#include "support/ascii.hpp"

namespace korvel::host {

namespace {

// Accepts space to tilde; a tab, DEL or a byte of a multi-byte character fails, and an empty text
// passes.
bool is_visible_ascii(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
}

// The pointer leads into object, so it holds only while object lives unchanged; a missing member
// and one of another type both give null.
const std::string* string_member(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// Percent-decodes text, stopping once the result holds more than limit bytes; nullopt when
// an escape is not two hex digits.
std::optional<std::string> percent_decode(std::string_view text, std::size_t limit) {
    std::string out;
    // The loop may go one byte past limit, which is how callers tell "too long" from "just fits":
    // with limit 128 it stops at 129 bytes.
    out.reserve(std::min(text.size(), limit + 1));
    for (std::size_t i = 0; i < text.size() && out.size() <= limit; ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape cut off by the end of the text counts as bad: "%4" leaves low at -1. "%41"
        // gives 4 * 16 + 1 = 65, the letter A.
        int high = i + 1 < text.size() ? support::hex_digit_value(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? support::hex_digit_value(text[i + 2]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

}  // namespace

std::optional<std::string> command_from_path(std::string_view path) {
    // A path without the leading slash gives an empty name, not nullopt, so the request goes on
    // with an empty command.
    if (!path.starts_with('/')) return std::string();
    path.remove_prefix(1);
    return percent_decode(path, kMaxCommandName);
}

DecodedCall decode_request_call(const RequestCallParts& parts, std::string_view invoke_key) {
    if (!parts.origin) return RefusedCall{500, "missing Origin header", {}};
    if (!is_visible_ascii(*parts.origin)) return RefusedCall{500, "Origin header value must be a string", {}};
    // The size is tested first, so the URL parser never gets an over-long header.
    if (parts.origin->size() > kMaxPageAddress || !net::Url::parse(*parts.origin)) {
        return RefusedCall{500, "Origin header is not a valid URL", {}};
    }
    std::string origin(*parts.origin);
    if (!parts.method || *parts.method != "POST") return RefusedCall{405, "the request channel takes POST only", origin};
    // A no-cors request can carry neither a custom header nor this content type.
    if (!parts.invoke_key || !parts.content_type || !parts.content_type->starts_with("application/json")) {
        return RefusedCall{400, "the request channel takes JSON calls of the bridge only", origin};
    }
    if (*parts.invoke_key != invoke_key) return DroppedCall{"wrong invoke key from " + echoed_text(origin)};
    if (!parts.arguments) return RefusedCall{400, "the request channel takes JSON calls of the bridge only", origin};
    auto command = command_from_path(parts.path.value_or(""));
    if (!command) return RefusedCall{400, "the command name in the request path is not percent-encoded text", origin};
    // Each byte of the arguments takes at most three characters of the header.
    if (parts.arguments->size() > 3 * kMaxCallArguments) return RefusedCall{413, std::string(kArgumentsTooLarge), origin};
    auto arguments = percent_decode(*parts.arguments, kMaxCallArguments);
    if (!arguments) return RefusedCall{400, "the call's arguments are not percent-encoded text", origin};
    // Unescaped text takes one character per byte, so arguments that passed the check on the
    // encoded size can still be too large here.
    if (arguments->size() > kMaxCallArguments) return RefusedCall{413, std::string(kArgumentsTooLarge), origin};
    RawPageCall call;
    call.command = std::move(*command);
    call.body = std::move(*arguments);
    call.body_is_json = true;
    call.caller_address = std::move(origin);
    return call;
}

DecodedCall decode_message_call(std::string_view message, std::string_view invoke_key) {
    // With exceptions turned off, bad JSON gives a discarded value, which is not an object and is
    // dropped below.
    auto parsed = nlohmann::json::parse(message, nullptr, false);
    if (!parsed.is_object()) return DroppedCall{"not a bridge message"};
    const std::string* key = string_member(parsed, "key");
    const std::string* command = string_member(parsed, "cmd");
    const std::string* args = string_member(parsed, "args");
    const std::string* url = string_member(parsed, "url");
    auto too_large = parsed.find("too_large");
    bool args_too_large = too_large != parsed.end() && too_large->is_boolean() && too_large->get<bool>();
    if (!key || !command || !url || (!args && !args_too_large)) return DroppedCall{"not a bridge message"};
    if (*key != invoke_key) return DroppedCall{"wrong invoke key"};
    // args may be null when args_too_large is set; the order of this test keeps it from being
    // read, and past this line it is not null.
    if (args_too_large || args->size() > kMaxCallArguments) return RefusedCall{413, std::string(kArgumentsTooLarge), {}};
    if (url->size() > kMaxPageAddress) return RefusedCall{400, std::string(kAddressTooLong), {}};
    RawPageCall call;
    // Looked up again for a pointer that is not const, so the texts are moved out of parsed
    // instead of copied.
    call.command = std::move(*parsed.find("cmd")->get_ptr<std::string*>());
    call.body = std::move(*parsed.find("args")->get_ptr<std::string*>());
    call.body_is_json = true;
    call.caller_address = std::move(*parsed.find("url")->get_ptr<std::string*>());
    return call;
}

}  // namespace korvel::host
