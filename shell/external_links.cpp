#include <string>

#include "config/deployment_settings.hpp"
#include "net/url.hpp"
#include "platform/link_launcher.hpp"
#include "shell/commands.hpp"
#include "support/contract.hpp"

namespace korvel_desktop {

namespace {

constexpr std::size_t kMaxLinkBytes = 2048;

}  // namespace

bool is_allowed_external_host(std::string_view host) {
    for (auto allowed : deployment::kExternalHosts) {
        if (host == allowed) return true;
    }
    return false;
}

std::optional<std::string> external_link_target(std::string_view text) {
    // Counted in UTF-8 bytes before any parsing, blanks included.
    if (text.size() > kMaxLinkBytes) return std::nullopt;
    auto url = korvel::net::Url::parse(text);
    if (!url) return std::nullopt;
    if (!url->host()) return std::nullopt;
    if (url->scheme() != "https") return std::nullopt;
    if (!url->username().empty()) return std::nullopt;
    if (!url->password().empty()) return std::nullopt;
    // The parser has already dropped an explicit default port (443).
    if (url->port()) return std::nullopt;
    if (!is_allowed_external_host(url->hostname())) return std::nullopt;
    return url->href();
}

void open_external(korvel::host::CommandCall& call) {
    auto text = read_string_arg(call, "url");
    if (!text) {
        call.reply.reject(text.error());
        return;
    }
    auto target = external_link_target(*text);
    if (!target) {
        call.reply.reject(to_text(korvel::contract::CommandErrorCode::not_allowed));
        return;
    }
    // The launcher gets the parser's normalised text, not what the page sent.
    if (!korvel::platform::start_link_launcher(*target)) {
        call.reply.reject(to_text(korvel::contract::CommandErrorCode::failed));
        return;
    }
    call.reply.resolve(nullptr);
}

}  // namespace korvel_desktop
