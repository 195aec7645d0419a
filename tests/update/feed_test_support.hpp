#pragma once
// Update clients aimed at the loopback release server.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "release_server.hpp"
#include "update/update_client.hpp"

namespace korvel_desktop::testing {

// The feed path after the placeholders are filled in for 1.0.11.
inline constexpr const char* kFilledFeedPath = "/windows-x86_64/1.0.11";
inline constexpr const char* kFeedPathTemplate = "/{{target}}-{{arch}}/{{current_version}}";

inline UpdateClientSettings test_client_settings(std::vector<std::string> endpoints,
                                                 std::string_view current_version = "1.0.11") {
    UpdateClientSettings settings;
    settings.endpoints = std::move(endpoints);
    settings.pubkey = "test-public-key";
    settings.product_name = "KORVEL";
    settings.current_version = *korvel::support::parse_semver(current_version);
    settings.start_args = {"/opt/korvel/korvel-desktop", "--cloud"};
    settings.timeout = std::chrono::seconds(2);
    settings.extra_ca_file = ReleaseServer::shared().ca_file();
    settings.pre_install_hook = std::make_shared<const PreInstallHook>([] {});
    return settings;
}

inline UpdateClient test_client(std::vector<std::string> endpoints, std::string_view current_version = "1.0.11") {
    return *build_update_client(test_client_settings(std::move(endpoints), current_version));
}

// A manifest of the given version with both Windows entries.
inline nlohmann::json manifest_for(std::string_view version) {
    return {{"version", version},
            {"notes", "What is new"},
            {"pub_date", "2025-01-31T10:00:00Z"},
            {"platforms",
             {{"windows-x86_64-nsis", {{"url", "https://downloads.example/nsis.exe"}, {"signature", "c2lnLW5zaXM="}}},
              {"windows-x86_64", {{"url", "https://downloads.example/plain.exe"}, {"signature", "c2lnLXBsYWlu"}}}}}};
}

// Serves body as the feed answer under a fresh prefix; returns the endpoint template.
inline std::string serve_feed(const Reply& reply) {
    auto& server = ReleaseServer::shared();
    const std::string prefix = server.fresh_target("feed");
    server.route(prefix + kFilledFeedPath, reply);
    return server.url(prefix + kFeedPathTemplate);
}

inline std::string serve_manifest(const nlohmann::json& manifest) {
    return serve_feed(Reply(200, manifest.dump()).header("Content-Type", "application/json"));
}

}  // namespace korvel_desktop::testing
