#pragma once
// The framework's own page functions ("window|title", "path|join", ...), answered for pages
// the permission table admits to them.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/command_call.hpp"
#include "host/window_system.hpp"

namespace korvel::host {

class AppCore;

struct PageFunctionContext {
    AppCore& app;
    const std::string& window_label;
    NativeWindow* window;  // null when the calling window is gone
};

// Answers one page function; qualified is "group|function". Unknown names answer
// "Command {name} not found".
void call_page_function(PageFunctionContext& context, std::string_view qualified, const nlohmann::json& args,
                        CommandReply& reply);

}  // namespace korvel::host
