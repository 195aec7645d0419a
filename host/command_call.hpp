#pragma once
// One admitted page call as the command handler receives it.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/host_window.hpp"

namespace korvel::host {

// The one-shot answer path of a page call: the first resolve or reject wins, later ones
// are ignored. Safe to use from any thread.
class CommandReply {
public:
    using Sink = std::function<void(bool ok, std::string payload)>;
    CommandReply() = default;
    explicit CommandReply(Sink sink);

    void resolve(const nlohmann::json& value);
    void resolve_raw(std::string json_text);  // value already serialised as JSON
    void reject(std::string_view failure);    // sent as a JSON string
    bool answered() const;

private:
    struct State {
        Sink sink;
        std::atomic<bool> used{false};
    };
    std::shared_ptr<State> state_;
};

using CommandArgs = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

struct CommandCall {
    std::string command;
    CommandArgs args;
    HostWindow caller;
    CommandReply reply;
};

// Reads a named argument as the bridge does; the error is the bridge's argument-error text
// "invalid args `{key}` for command `{cmd}`: {error}".
std::expected<std::string, std::string> read_string_arg(const CommandCall& call, std::string_view key);
std::expected<bool, std::string> read_bool_arg(const CommandCall& call, std::string_view key);

// Names a JSON value for a type error, e.g. "string \"true\"", "integer `1`", "null"; a long
// string is cut as echoed_text cuts it.
std::string describe_json_value(const nlohmann::json& value);

}  // namespace korvel::host
