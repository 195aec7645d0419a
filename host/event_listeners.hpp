/*
 * Declares a mutex-guarded multimap from event name to listening window and id; the id returned on
 * registering is needed to remove that entry again.
 */
#pragma once
// Page listeners of framework events, by event name.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace korvel::host {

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
    // One counter serves all events, so ids are not numbered per event.
    std::uint32_t next_ = 1;
    std::multimap<std::string, Listener, std::less<>> listeners_;
};

}  // namespace korvel::host
