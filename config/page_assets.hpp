#pragma once
// The pages compiled into the executable, stored brotli-compressed and decompressed at
// each lookup.

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "host/asset_provider.hpp"

namespace korvel_desktop {

class PageAssets final : public korvel::host::AssetProvider {
public:
    using Table = std::map<std::string, std::span<const unsigned char>, std::less<>>;
    explicit PageAssets(Table entries) : entries_(std::move(entries)) {}
    // The executable's own table: the loader page under "/index.html".
    static PageAssets embedded();

    std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override;
    std::vector<std::string> list() const override;
    // Pages carry no content-security hashes.
    std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }
    bool operator==(const PageAssets& other) const;

private:
    Table entries_;
};

// RFC 7932 decoding of a whole stored page; nothing on corrupt data.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const unsigned char> data);

}  // namespace korvel_desktop
