// libFuzzer target for the command bridge: raw request-channel requests (method, path, header
// values) and raw message-channel strings are decoded, admitted by the shell's own
// permission table and handed to a stand-in for the page commands that reads their arguments
// as they do. Whatever the bytes, nothing may throw or crash, every call that is not dropped
// is answered exactly once: with JSON, and with a JSON string when it fails; and no answer
// quotes more of a long key, name or address than a short prefix.
// The request channel never reads a body: a body of any kind reaches decoding only as the
// Content-Type its fetch sets, which the page may also set to anything.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "config/embedded_config.hpp"
#include "host/app_core.hpp"
#include "host/page_call_decoding.hpp"

namespace {

using namespace korvel::host;

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The Content-Type each kind of fetch body brings unless the page sets one: a string, an
// ArrayBuffer or typed array (none), a Blob or File (its type), FormData, URLSearchParams,
// a ReadableStream (none); and what a page may set instead.
constexpr std::string_view kBodyContentTypes[] = {
    "text/plain;charset=UTF-8",
    "application/json",
    "multipart/form-data; boundary=----WebKitFormBoundaryx6bBQdmRsvjDCJgN",
    "application/x-www-form-urlencoded;charset=UTF-8",
    "application/octet-stream",
    "application/json; charset=utf-8",
    "application/jsonx",
};

// The longest answer to a call whose arguments are short: a refusal quotes a short prefix.
constexpr std::size_t kMaxShortAnswer = 1024;

const PermissionTable& table() {
    static const PermissionTable instance = [] {
        auto built = korvel_desktop::build_permission_table();
        // Reads a file by the path the loader page gives it: that page is ours, and a fuzzer
        // reading devices is no finding.
        built.allowed.erase("image|from_path");
        return built;
    }();
    return instance;
}

// Splits at NUL bytes into at most count fields; the last one keeps the rest.
std::vector<std::string_view> fields(std::string_view input, std::size_t count) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < count) {
        auto nul = input.find('\0');
        if (nul == std::string_view::npos) break;
        out.push_back(input.substr(0, nul));
        input.remove_prefix(nul + 1);
    }
    out.push_back(input);
    out.resize(count);
    return out;
}

bool stand_in_commands(CommandCall call) {
    const std::string& name = call.command;
    if (name == "open_external" || name == "install_update") {
        auto text = read_string_arg(call, name == "open_external" ? "url" : "version");
        if (!text) call.reply.reject(text.error()); else call.reply.resolve(nullptr);
        return true;
    }
    if (name == "set_print_dialog_active") {
        auto active = read_bool_arg(call, "active");
        if (!active) call.reply.reject(active.error()); else call.reply.resolve(nullptr);
        return true;
    }
    if (name == "focus_window" || name == "update_progress" || name == "check_for_update") {
        call.reply.resolve(nullptr);
        return true;
    }
    return false;
}

void admit(RawPageCall call, std::size_t longest_answer) {
    auto core = std::make_shared<AppCore>(nullptr);
    core->config.permission_table = table();
    core->command_handler = stand_in_commands;
    int answers = 0;
    call.respond = [&answers, longest_answer](bool ok, std::string payload) {
        ++answers;
        if (payload.size() > longest_answer) std::abort();
        auto value = nlohmann::json::parse(payload, nullptr, false);
        if (value.is_discarded() || (!ok && !value.is_string())) std::abort();
    };
    core->handle_page_call("main", std::move(call));
    if (answers != 1) std::abort();
}

// Any answer may quote the arguments (a wrong type names the value), cut; the rest of a
// call is quoted by a short prefix at most.
void check(DecodedCall decoded, std::size_t longest_answer = kMaxShortAnswer + 8 * kMaxCallArguments) {
    if (auto* refused = std::get_if<RefusedCall>(&decoded)) {
        if (refused->text.size() > kMaxShortAnswer) std::abort();
    }
    if (auto* dropped = std::get_if<DroppedCall>(&decoded)) {
        if (dropped->reason.size() > kMaxShortAnswer) std::abort();
    }
    if (auto* call = std::get_if<RawPageCall>(&decoded)) admit(std::move(*call), longest_answer);
}

// A part of the given length made of the fuzzer's bytes, repeated.
std::string sized(std::string_view pattern, std::size_t length) {
    if (pattern.empty()) pattern = "n";
    std::string out;
    out.reserve(length);
    while (out.size() < length) out.append(pattern.substr(0, length - out.size()));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0: {
            // A request: presence bits, then method, path, Origin, key, Content-Type and the
            // arguments header.
            auto f = fields(input.empty() ? input : input.substr(1), 6);
            unsigned present = input.empty() ? 0 : static_cast<unsigned char>(input[0]);
            RequestCallParts parts;
            if (present & 1) parts.method = f[0];
            if (present & 2) parts.path = f[1];
            if (present & 4) parts.origin = f[2];
            // Mostly the right key, so that the calls go on to admission.
            if (present & 8) parts.invoke_key = (present & 16) ? f[3] : kKey;
            // The content type of one of the body kinds, or the page's own.
            std::string_view body_type = kBodyContentTypes[f[4].size() % std::size(kBodyContentTypes)];
            if (present & 32) parts.content_type = (present & 128) ? f[4] : body_type;
            if (present & 64) parts.arguments = f[5];
            check(decode_request_call(parts, kKey));
            break;
        }
        case 1:
            // A message exactly as the channel received it.
            check(decode_message_call(input, kKey));
            break;
        case 2: {
            // A well-formed relay message around any command, arguments and page address.
            auto f = fields(input, 3);
            nlohmann::json message = {{"key", kKey}, {"cmd", f[0]}, {"args", f[1]}, {"url", f[2]}};
            check(decode_message_call(message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), kKey));
            break;
        }
        default: {
            // Long parts: a key, a command name and an address of up to 1 MiB each (the relay
            // cuts them far shorter; decoding must hold without it), with short arguments, on
            // both channels.
            if (input.size() < 7) return 0;
            auto length = [&](std::size_t at) {
                return (static_cast<std::size_t>(static_cast<unsigned char>(input[at])) << 12 |
                        static_cast<unsigned char>(input[at + 1]) << 4) & 0xFFFFF;
            };
            unsigned flags = static_cast<unsigned char>(input[6]);
            auto f = fields(input.substr(7), 3);
            std::string command = sized(f[0], length(0));
            std::string key = (flags & 1) ? std::string(kKey) + sized(f[1], length(2)) : std::string(kKey);
            std::string address = "http://127.0.0.1:18181/" + sized(f[2], length(4));
            nlohmann::json message = {{"key", key}, {"cmd", command}, {"args", "{}"}, {"url", address}};
            check(decode_message_call(message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), kKey),
                  kMaxShortAnswer);
            std::string path = "/" + command;
            RequestCallParts parts;
            parts.method = "POST";
            parts.path = path;
            parts.origin = (flags & 2) ? std::string_view(address) : std::string_view("http://127.0.0.1:18181");
            parts.invoke_key = key;
            parts.content_type = "application/json";
            parts.arguments = "%7B%7D";
            check(decode_request_call(parts, kKey), kMaxShortAnswer);
            break;
        }
    }
    return 0;
}
