// libFuzzer target for the command bridge: raw request-channel requests (method, path, header
// values, body) and raw message-channel strings are decoded, admitted by the shell's own
// permission table and handed to a stand-in for the page commands that reads their arguments
// as they do. Whatever the bytes, nothing may throw or crash, and every call that is not
// dropped is answered exactly once: with JSON, and with a JSON string when it fails.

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

constexpr std::string_view kKey = "k";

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

void admit(RawPageCall call) {
    auto core = std::make_shared<AppCore>(nullptr);
    core->config.permission_table = table();
    core->command_handler = stand_in_commands;
    int answers = 0;
    call.respond = [&answers](bool ok, std::string payload) {
        ++answers;
        auto value = nlohmann::json::parse(payload, nullptr, false);
        if (value.is_discarded() || (!ok && !value.is_string())) std::abort();
    };
    core->handle_page_call("main", std::move(call));
    if (answers != 1) std::abort();
}

void check(DecodedCall decoded) {
    if (auto* call = std::get_if<RawPageCall>(&decoded)) admit(std::move(*call));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            // A request: presence bits, then method, path, Origin, key, Content-Type and body.
            auto f = fields(input.empty() ? input : input.substr(1), 6);
            unsigned present = input.empty() ? 0 : static_cast<unsigned char>(input[0]);
            RequestCallParts parts;
            if (present & 1) parts.method = f[0];
            if (present & 2) parts.path = f[1];
            if (present & 4) parts.origin = f[2];
            // Mostly the right key, so that the calls go on to admission.
            if (present & 8) parts.invoke_key = (present & 16) ? f[3] : kKey;
            if (present & 32) parts.content_type = f[4];
            std::string body(f[5]);
            bool too_large = present & 64;
            check(decode_request_call(parts, kKey, [&] {
                return too_large ? std::nullopt : std::optional<std::string>(body);
            }));
            break;
        }
        case 1:
            // A message exactly as the channel received it.
            check(decode_message_call(input, kKey));
            break;
        default: {
            // A well-formed relay message around any command, arguments and page address.
            auto f = fields(input, 3);
            nlohmann::json message = {{"key", kKey}, {"cmd", f[0]}, {"args", f[1]}, {"url", f[2]}};
            check(decode_message_call(message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), kKey));
            break;
        }
    }
    return 0;
}
