#pragma once
// The application handle and its builder: state registry, hooks, services, event loop.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "host/command_call.hpp"
#include "host/dialog.hpp"
#include "host/embedded_config.hpp"
#include "host/events.hpp"
#include "host/host_window.hpp"
#include "host/state_registry.hpp"
#include "support/error.hpp"

namespace korvel::host {

class AppCore;
class HostApp;
class Service;
class UpdateService;
class WindowSystem;

using StartupHook = std::function<support::Result<void>(HostApp&)>;
using WindowEventHook = std::function<void(HostWindow&, WindowEvent&)>;
using LifecycleHook = std::function<void(HostApp&, const RunEvent&)>;
using SecondInstanceHook =
    std::function<void(HostApp&, std::vector<std::string> args, std::string cwd)>;
// Returns false when the command is not handled (the bridge then answers "not found").
using CommandHandler = std::function<bool(CommandCall)>;

class HostApp {
public:
    HostApp() = default;
    explicit HostApp(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

    // Registered state by type, from any thread; a type never registered is a fatal error.
    template <typename T>
    T& get_state() const {
        return *static_cast<T*>(state_registry().get(typeid(T)));
    }

    std::optional<HostWindow> find_window(std::string_view label) const;
    std::string app_version() const;
    // The directory of the running executable, every link resolved.
    support::Result<std::filesystem::path> resource_root() const;
    // From a thread other than the UI thread: asks the loop to exit and start this
    // executable again with the same arguments, and never returns.
    [[noreturn]] void restart_shell() const;
    // The dialog service's blocking dialog: on the UI thread it blocks in the dialog (modal);
    // elsewhere the dialog is shown on the UI thread without a modal grab, the windows keep
    // taking input, and only the caller waits for the answer.
    DialogAnswer show_blocking_dialog(const DialogRequest& request) const;
    const UpdateService& update_service() const;
    const EmbeddedConfig& config() const;

    // Runs the loop on the calling thread, which becomes the UI thread; does not return.
    [[noreturn]] void run(LifecycleHook hook);

    AppCore& core() const { return *core_; }
    const std::shared_ptr<AppCore>& core_ptr() const { return core_; }

private:
    const StateRegistry& state_registry() const;
    std::shared_ptr<AppCore> core_;
};

// What a service may do while the application is built.
struct ServiceContext {
    const EmbeddedConfig& config;
    HostApp app;
    WindowSystem& window_system;
};

class Service {
public:
    virtual ~Service() = default;
    virtual std::string_view name() const = 0;
    // While the application is built, in the order the services were added.
    virtual support::Result<void> setup(ServiceContext&) { return {}; }
    // Scripts the service adds to every page.
    virtual std::vector<std::string> page_scripts() const { return {}; }
    virtual void on_event(HostApp&, const RunEvent&) {}
};

class HostAppBuilder {
public:
    explicit HostAppBuilder(std::unique_ptr<WindowSystem> window_system);
    ~HostAppBuilder();
    HostAppBuilder(HostAppBuilder&&) noexcept;
    HostAppBuilder& operator=(HostAppBuilder&&) noexcept;

    HostAppBuilder& add_service(std::shared_ptr<Service> service);
    // A second registration of the same type is a fatal programming error.
    template <typename T>
    HostAppBuilder& register_state(std::unique_ptr<T> value) {
        registry().add(typeid(T), std::shared_ptr<void>(std::move(value)));
        return *this;
    }
    HostAppBuilder& set_command_handler(CommandHandler handler);
    HostAppBuilder& add_window_event_hook(WindowEventHook hook);
    HostAppBuilder& set_startup_hook(StartupHook hook);
    support::Result<HostApp> build(EmbeddedConfig config);

private:
    StateRegistry& registry();
    std::shared_ptr<AppCore> core_;
};

}  // namespace korvel::host
