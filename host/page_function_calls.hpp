#pragma once
// The framework's own page functions ("window|title", "path|join", ...), answered for pages
// the permission table admits to them.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "host/command_call.hpp"
#include "host/window_system.hpp"

namespace korvel::host {

class AppCore;

// Resources the framework holds for pages, by id (images so far).
class ResourceTable {
public:
    std::uint32_t add(RgbaImage image);
    std::shared_ptr<const RgbaImage> image(std::uint32_t id) const;
    bool close(std::uint32_t id);

private:
    mutable std::mutex mutex_;
    std::uint32_t next_ = 1;
    std::map<std::uint32_t, std::shared_ptr<const RgbaImage>> images_;
};

// Page listeners of framework events, by event name.
class EventListeners {
public:
    struct Listener {
        std::string window;
        std::uint32_t id;
    };
    std::uint32_t listen(const std::string& event, const std::string& window);
    bool unlisten(const std::string& event, std::uint32_t id);
    std::vector<Listener> of(const std::string& event) const;

private:
    mutable std::mutex mutex_;
    std::uint32_t next_ = 1;
    std::multimap<std::string, Listener, std::less<>> listeners_;
};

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
