#pragma once
// The framework services the program adds to its application.

#include <memory>
#include <string>
#include <vector>

#include "host/host_app.hpp"

namespace korvel::host {

class FdWatch;

// Keeps one instance per user: a second start hands its working directory and arguments
// to the running instance and ends while the application is built.
class SingleInstanceService : public Service {
public:
    explicit SingleInstanceService(SecondInstanceHook hook);
    ~SingleInstanceService() override;
    std::string_view name() const override { return "single-instance"; }
    support::Result<void> setup(ServiceContext& context) override;
    void on_event(HostApp& app, const RunEvent& event) override;

    struct State;

private:
    SecondInstanceHook hook_;
    std::unique_ptr<State> state_;
};

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // absolute https addresses, placeholders unfilled
    std::string pubkey;                  // base64 of a minisign public key file
    std::string install_mode = "passive";
    std::vector<std::string> installer_args;
};

// Holds the updater settings of the configuration; refuses a non-https endpoint at build.
class UpdateService : public Service {
public:
    std::string_view name() const override { return "updater"; }
    support::Result<void> setup(ServiceContext& context) override;
    const UpdaterSettings& settings() const { return settings_; }

private:
    UpdaterSettings settings_;
};

// Native blocking dialogs. Its page script routes window.alert and window.confirm to its
// own page commands, which no page is granted.
class DialogService : public Service {
public:
    std::string_view name() const override { return "dialog"; }
    std::vector<std::string> page_scripts() const override;
};

// Page commands to exit and restart; granted to no page.
class ProcessService : public Service {
public:
    std::string_view name() const override { return "process"; }
};

}  // namespace korvel::host
