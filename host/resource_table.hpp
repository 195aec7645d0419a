#pragma once
// Resources the framework holds for pages, by id (images so far).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "host/window_system.hpp"

namespace korvel::host {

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

}  // namespace korvel::host
