#include "update/check_for_update.hpp"

#include "update/update_answers.hpp"
#include "update/update_error_code.hpp"

namespace korvel_desktop {

std::string first_code_points(std::string_view text, std::size_t max_code_points) {
    std::size_t count = 0;
    std::size_t end = 0;
    for (; end < text.size(); ++end) {
        // A code point starts at every byte that is not a continuation byte.
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) {
            if (count == max_code_points) break;
            ++count;
        }
    }
    return std::string(text.substr(0, end));
}

korvel::host::Task<std::expected<nlohmann::ordered_json, std::string>> run_check_for_update(
    UpdateState& state, CheckForUpdateContext context) {
    // Set before any test, so that a delayed start-up check stands down even when this
    // call answers "busy" or fails.
    state.check_requested.exchange(true);
    if (state.installing.load()) co_return command_error(CommandErrorCode::busy);

    const std::string current = context.app_version();
    std::optional<UpdateCandidate> found;
    {
        auto client = context.make_client();
        if (!client) co_return command_error(update_error_code(client.error()));
        auto queried = co_await client->query_feed();
        if (!queried) co_return command_error(update_error_code(queried.error()));
        found = std::move(*queried);
    }  // the client is released here

    UpdateInfo info{.current = current, .available = found.has_value()};
    if (found) {
        info.version = found->version;
        if (found->pub_date) info.published_at = unix_seconds(*found->pub_date);
        if (found->notes) info.notes = first_code_points(*found->notes, 4000);
    }

    // The answer is built first and handed back after the store, so that a page that
    // receives "available" true finds that candidate pending.
    {
        auto pending = state.pending.lock();
        *pending = std::move(found);
    }
    co_return to_json(info);
}

}  // namespace korvel_desktop
