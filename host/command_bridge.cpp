// The command bridge's core: admission by the permission table, then the program's
// handler. The toolkit transport (host/gtk) has already checked the invoke key and the
// Origin header's presence.
#include "host/app_core.hpp"
#include "host/page_call_decoding.hpp"
#include "host/page_function_calls.hpp"
#include "host/page_functions.hpp"
#include "net/url.hpp"

namespace korvel::host {

namespace {

// Protocols this framework serves itself; "<name>.localhost" counts as the embedded origin.
bool is_served_protocol(std::string_view name) { return name == kContentScheme || name == kIpcScheme; }

bool is_embedded_origin(const net::Url& url) {
    if (url.scheme() != kContentScheme) return false;
    std::string host = url.hostname();
    if (host == kContentHost) return true;
    constexpr std::string_view suffix = ".localhost";
    return host.size() > suffix.size() && host.ends_with(suffix) &&
           is_served_protocol(std::string_view(host).substr(0, host.size() - suffix.size()));
}

}  // namespace

void AppCore::handle_page_call(const std::string& window_label, RawPageCall raw) {
    auto reply = CommandReply(raw.respond);
    try {
        admit_page_call(window_label, raw, reply);
    } catch (const std::exception& e) {
        // The call is answered (once) and the shell goes on.
        reply.reject(std::string("the call could not be handled: ") + e.what());
    }
}

void AppCore::admit_page_call(const std::string& window_label, RawPageCall& raw, CommandReply& reply) {
    auto caller_url = net::Url::parse(raw.caller_address);
    if (!caller_url) {
        reply.reject("Origin header is not a valid URL");
        return;
    }
    CallerOrigin caller = is_embedded_origin(*caller_url) ? CallerOrigin(CallerEmbedded{})
                                                          : CallerOrigin(CallerRemote{&*caller_url});
    // Every call goes through the table: the application has its own command manifest. No
    // name it holds is longer than the bound, whose first bytes are all a channel carries.
    auto grants = raw.command.size() > kMaxCommandName
                      ? std::nullopt
                      : resolve_grants(config.permission_table, raw.command, window_label, window_label, caller);
    if (!grants) {
        reply.reject(refusal_text(raw.command));
        return;
    }
    CommandArgs args;
    if (raw.body_is_json) {
        auto parsed = nlohmann::json::parse(raw.body.empty() ? std::string("{}") : raw.body, nullptr, false);
        if (parsed.is_discarded()) {
            reply.reject("invalid JSON arguments for command " + raw.command);
            return;
        }
        args = std::move(parsed);
    } else {
        args = std::vector<std::uint8_t>(raw.body.begin(), raw.body.end());
    }
    std::shared_ptr<NativeWindow> native;
    {
        std::lock_guard lock(windows_mutex);
        if (auto it = windows.find(window_label); it != windows.end()) native = it->second;
    }
    if (raw.command.find(kQualifiedNameSeparator) != std::string::npos) {
        PageFunctionContext context{*this, window_label, native.get()};
        static const nlohmann::json no_args = nlohmann::json::object();
        const auto* json_args = std::get_if<nlohmann::json>(&args);
        // By reference: a copy of page-supplied JSON recurses as deep as the page nested it.
        call_page_function(context, raw.command, json_args ? *json_args : no_args, reply);
        return;
    }
    CommandCall call{raw.command, std::move(args), HostWindow(shared_from_this(), window_label, native), reply};
    bool handled = command_handler && command_handler(std::move(call));
    if (!handled) reply.reject("Command " + raw.command + " not found");
}

}  // namespace korvel::host
