#pragma once
// Shared state by type. Filled while the application is assembled, read-only afterwards,
// so lookups from any thread need no lock.

#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace korvel::host {

class StateRegistry {
public:
    // A second registration of the same type is a fatal programming error.
    void add(std::type_index type, std::shared_ptr<void> value);
    // A type never registered is a fatal programming error naming the type.
    void* get(std::type_index type) const;
    bool contains(std::type_index type) const { return entries_.contains(type); }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> entries_;
};

// The type's full name as the program writes it, e.g. "korvel_desktop::Backend".
std::string type_display_name(std::type_index type);

}  // namespace korvel::host
