#pragma once
// A newer release that the feed offers, with copies of the settings of the client that
// found it, so that downloading and installing work on the candidate alone.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/http/http_client.hpp"
#include "update/rfc3339.hpp"

namespace korvel_desktop {

// Runs on the installing thread just before the installer takes over.
using PreInstallHook = std::function<void()>;

struct UpdateCandidate {
    std::string version;  // normal semantic-version form, without a leading "v"
    std::optional<DateTime> pub_date;
    std::optional<std::string> notes;
    std::string download_url;  // absolute
    std::string signature;     // base64 of a minisign signature file
    std::string current_version;
    std::string target;  // "windows"
    // Copied from the client. A candidate carries no request time-out: its download has none.
    std::string product_name;
    std::string pubkey;
    std::string install_mode;
    std::vector<std::string> installer_args;
    std::vector<std::string> start_args;  // the executable's path first
    std::vector<korvel::net::http::Header> headers;
    std::filesystem::path extra_ca_file;  // added to the system's trust store; empty in releases
    std::shared_ptr<const PreInstallHook> pre_install_hook;
};

}  // namespace korvel_desktop
