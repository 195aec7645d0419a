#pragma once
// Update packages for the tests: minisign key pairs and signatures made with the minisign
// tool, ZIP archives made with Python, and packages served by the release server.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "release_server.hpp"

namespace korvel_desktop::testing {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string base64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0}) out += alphabet[(v >> shift) & 63];
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Standard alphabet with padding; the tests decode only what base64() or minisign made.
inline std::string unbase64(std::string_view text) {
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (const char c : text) {
        int digit = c >= 'A' && c <= 'Z' ? c - 'A'
                    : c >= 'a' && c <= 'z' ? c - 'a' + 26
                    : c >= '0' && c <= '9' ? c - '0' + 52
                    : c == '+' ? 62
                    : c == '/' ? 63
                    : -1;
        if (digit < 0) continue;
        value = value << 6 | static_cast<unsigned>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

inline void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

inline std::filesystem::path fresh_directory(std::string_view name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// A minisign key pair of its own, made with the minisign tool.
class MinisignKey {
public:
    MinisignKey() : directory_(fresh_directory("korvel-minisign")) {
        run("minisign -G -W -p " + (directory_ / "pub").string() + " -s " + (directory_ / "sec").string() +
            " >/dev/null 2>&1");
    }
    // The update public key setting: base64 of the whole key file.
    std::string pubkey() const { return base64(read_file(directory_ / "pub")); }
    // The signature text of a release manifest: base64 of the whole .minisig file.
    // legacy: an "Ed" signature over the bytes themselves instead of their hash.
    std::string sign(std::string_view bytes, bool legacy = false) const {
        const auto file = directory_ / ("m" + std::to_string(++count_));
        write_file(file, bytes);
        run("minisign -S -W " + std::string(legacy ? "-l " : "") + "-s " + (directory_ / "sec").string() + " -m " +
            file.string() + " -t 'korvel test' >/dev/null 2>&1");
        return base64(read_file(file.string() + ".minisig"));
    }

private:
    std::filesystem::path directory_;
    mutable int count_ = 0;
};

struct ZipEntry {
    std::string name;
    std::string data;
    bool link = false;
};

inline std::string make_zip(const std::vector<ZipEntry>& entries) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& entry : entries) list.push_back({{"name", entry.name}, {"data", entry.data}, {"link", entry.link}});
    const auto directory = fresh_directory("korvel-zip");
    const auto out = directory / "a.zip";
    const auto listing = directory / "entries.json";
    write_file(listing, list.dump());
    run("python3 " KORVEL_SOURCE_DIR "/tests/update/make_zip.py " + out.string() + " \"$(cat " + listing.string() + ")\"");
    std::string bytes = read_file(out);
    std::filesystem::remove_all(directory);
    return bytes;
}

// Serves bytes under a fresh target of the release server; returns the package address.
inline std::string serve_package(std::string_view bytes, Reply reply = Reply()) {
    auto& server = ReleaseServer::shared();
    const std::string target = server.fresh_target("package.bin");
    const auto file = server.directory() / ("package-" + std::to_string(std::hash<std::string>{}(target)));
    write_file(file, bytes);
    server.route(target, reply.file(file));
    return server.url(target);
}

// One key pair for a whole test program: making one runs minisign.
inline const MinisignKey& key() {
    static const MinisignKey shared;
    return shared;
}

}  // namespace korvel_desktop::testing
