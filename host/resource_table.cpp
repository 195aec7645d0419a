/*
 * Keeps images under counted ids, with one mutex guarding both map and counter. Lookups share
 * ownership, so an image already fetched outlives its close.
 */
#include "host/resource_table.hpp"

namespace korvel::host {

std::uint32_t ResourceTable::add(RgbaImage image) {
    std::lock_guard lock(mutex_);
    auto id = next_++;
    images_.emplace(id, std::make_shared<const RgbaImage>(std::move(image)));
    return id;
}

std::shared_ptr<const RgbaImage> ResourceTable::image(std::uint32_t id) const {
    std::lock_guard lock(mutex_);
    auto it = images_.find(id);
    return it == images_.end() ? nullptr : it->second;
}

// Returns false for an unknown or already closed id.
bool ResourceTable::close(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    return images_.erase(id) > 0;
}

}  // namespace korvel::host
