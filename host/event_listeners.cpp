/*
 * Registers, removes and looks up page listeners under one mutex, so calls from different threads
 * do not interfere.
 */
#include "host/event_listeners.hpp"

namespace korvel::host {

std::uint32_t EventListeners::listen(const std::string& event, const std::string& window) {
    std::lock_guard lock(mutex_);
    auto id = next_++;
    listeners_.emplace(event, Listener{window, id});
    return id;
}

bool EventListeners::unlisten(const std::string& event, std::uint32_t id) {
    std::lock_guard lock(mutex_);
    // Both event and id must match: an id registered under another event is not found and gives
    // false.
    auto [first, last] = listeners_.equal_range(event);
    for (auto it = first; it != last; ++it) {
        if (it->second.id == id) {
            listeners_.erase(it);
            return true;
        }
    }
    return false;
}

std::vector<EventListeners::Listener> EventListeners::of(const std::string& event) const {
    std::lock_guard lock(mutex_);
    // The result is a copy in order of registration, so the caller can notify listeners without
    // holding the lock, though one may have been removed meanwhile.
    std::vector<Listener> result;
    auto [first, last] = listeners_.equal_range(event);
    for (auto it = first; it != last; ++it) result.push_back(it->second);
    return result;
}

}  // namespace korvel::host
