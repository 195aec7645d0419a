/*
 * Keeps one type-erased object per type and stops the program on a duplicate or missing type,
 * named in readable form.
 */
#include "host/state_registry.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "support/fatal.hpp"

namespace korvel::host {

std::string type_display_name(std::type_index type) {
    int status = 0;
    // The demangled buffer comes from malloc, hence free; when demangling fails, the raw name is
    // returned instead.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

void StateRegistry::add(std::type_index type, std::shared_ptr<void> value) {
    // emplace leaves an existing entry in place and reports false for a duplicate.
    if (!entries_.emplace(type, std::move(value)).second) {
        support::fatal_stop("state is already registered for type " + type_display_name(type));
    }
}

void* StateRegistry::get(std::type_index type) const {
    auto it = entries_.find(type);
    if (it == entries_.end()) {
        support::fatal_stop("state not registered for type " + type_display_name(type) +
                            "; register it with register_state before the application is built");
    }
    // The registry keeps ownership; the caller must cast back to the registered type.
    return it->second.get();
}

}  // namespace korvel::host
