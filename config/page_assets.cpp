/*
 * Looks up pages by path in a table of brotli-compressed bytes and unpacks a fresh copy for each
 * request. The table holds spans, not the bytes themselves, so the data behind it must outlive the
 * object. An unknown path and data that cannot be decoded both give an empty optional.
 */
#include "config/page_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "ui/loader_page.hpp"

namespace korvel_desktop {

PageAssets PageAssets::embedded() { return PageAssets(Table{{"/index.html", loader_page_brotli()}}); }

std::optional<std::vector<std::uint8_t>> PageAssets::get(std::string_view path) const {
    // The table's transparent comparison lets the view be looked up without building a string.
    auto it = entries_.find(path);
    if (it == entries_.end()) return std::nullopt;
    return brotli_decompress(it->second);
}

std::vector<std::string> PageAssets::list() const {
    std::vector<std::string> paths;
    for (const auto& [path, data] : entries_) paths.push_back(path);
    return paths;
}

bool PageAssets::operator==(const PageAssets& other) const {
    // Spans have no equality operator, so the compressed bytes are compared element by element.
    return std::ranges::equal(entries_, other.entries_, [](const auto& a, const auto& b) {
        return a.first == b.first && std::ranges::equal(a.second, b.second);
    });
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const unsigned char> data) {
    // The smart pointer destroys the decoder on every return path below.
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!decoder) return std::nullopt;
    std::vector<std::uint8_t> out;
    const uint8_t* next_in = data.data();
    size_t available_in = data.size();
    uint8_t buffer[16384];
    // Each pass refills the same buffer and the decoder advances the input itself. A page of 40000
    // bytes comes out as 16384, 16384 and 7232.
    for (;;) {
        uint8_t* next_out = buffer;
        size_t available_out = sizeof buffer;
        auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out,
                                                    nullptr);
        out.insert(out.end(), buffer, next_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        // All input is supplied at the start, so a request for more means the stream was cut
        // short; empty data ends here too.
        return std::nullopt;  // corrupt or truncated
    }
}

}  // namespace korvel_desktop
