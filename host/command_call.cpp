/*
 * Implements the one-time answer to a page call and the checked reading of its named arguments.
 * Copies of a reply share one state, so the first copy to answer, on whatever thread, passes its
 * payload to the sink and later answers do nothing. The argument readers look a key up in the
 * call's JSON, check its type and return either a copy of the value or a finished error text.
 */
#include "host/command_call.hpp"

#include "host/echoed_text.hpp"

namespace korvel::host {

CommandReply::CommandReply(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

namespace {

// Texts in an answer may come from the page (a command name, an argument): invalid UTF-8 is
// answered as U+FFFD instead of failing the answer.
std::string dump_json(const nlohmann::json& value) {
    // An indent of -1 gives compact output on one line, and the false keeps non-ASCII characters
    // as UTF-8 instead of escaping them.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void CommandReply::resolve(const nlohmann::json& value) { resolve_raw(dump_json(value)); }

void CommandReply::resolve_raw(std::string json_text) {
    // exchange sets the flag and returns its old value in one atomic step, so of two racing
    // answers just one sees false and reaches the sink. A default-constructed reply has no state
    // and ignores answers.
    if (!state_ || state_->used.exchange(true)) return;
    state_->sink(true, std::move(json_text));
}

void CommandReply::reject(std::string_view failure) {
    if (!state_ || state_->used.exchange(true)) return;
    state_->sink(false, dump_json(std::string(failure)));
}

bool CommandReply::answered() const { return state_ && state_->used.load(); }

std::string describe_json_value(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case nlohmann::json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        // The JSON parser stores non-negative integers as unsigned and negative ones as signed, so
        // a parsed 1 lands here and -1 in the signed case above.
        case nlohmann::json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case nlohmann::json::value_t::string:
            return "string " + dump_json(echoed_text(value.get_ref<const std::string&>()));
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        default: return "value";
    }
}

namespace {

std::string arg_error(const CommandCall& call, std::string_view key, const std::string& error) {
    return "invalid args `" + std::string(key) + "` for command `" + call.command + "`: " + error;
}

// The pointer returned points into call.args, so it is valid only while the call lives unchanged.
// JSON that is not an object, such as an array, is reported as a missing key, while a key holding
// null is found and then fails the reader's type check.
std::expected<const nlohmann::json*, std::string> find_arg(const CommandCall& call, std::string_view key) {
    if (std::holds_alternative<std::vector<std::uint8_t>>(call.args)) {
        return std::unexpected(arg_error(
            call, key,
            "command " + call.command + " expected a value for key " + std::string(key) +
                " but the IPC call used a bytes payload"));
    }
    const auto& json = std::get<nlohmann::json>(call.args);
    if (json.is_object()) {
        auto it = json.find(key);
        if (it != json.end()) return &*it;
    }
    return std::unexpected(
        arg_error(call, key, "command " + call.command + " missing required key " + std::string(key)));
}

}  // namespace

std::expected<std::string, std::string> read_string_arg(const CommandCall& call, std::string_view key) {
    auto value = find_arg(call, key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_string()) {
        return std::unexpected(arg_error(
            call, key, "invalid type: " + describe_json_value(**value) + ", expected a string"));
    }
    return (*value)->get<std::string>();
}

std::expected<bool, std::string> read_bool_arg(const CommandCall& call, std::string_view key) {
    auto value = find_arg(call, key);
    if (!value) return std::unexpected(value.error());
    // Nothing is converted: for the arguments {"on": 1} and the key "on", the error ends in
    // "invalid type: integer `1`, expected a boolean".
    if (!(*value)->is_boolean()) {
        return std::unexpected(arg_error(
            call, key, "invalid type: " + describe_json_value(**value) + ", expected a boolean"));
    }
    return (*value)->get<bool>();
}

}  // namespace korvel::host
