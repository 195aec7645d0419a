#pragma once
// The framework's view of the pages compiled into the executable.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::host {

class AssetProvider {
public:
    virtual ~AssetProvider() = default;
    virtual void setup() {}
    // The page's bytes as served (decompressed), or nothing for an unknown path.
    virtual std::optional<std::vector<std::uint8_t>> get(std::string_view path) const = 0;
    virtual std::vector<std::string> list() const = 0;
    virtual std::vector<std::string> csp_hashes(std::string_view path) const = 0;
};

}  // namespace korvel::host
