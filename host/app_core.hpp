#pragma once
// The framework's application record behind every HostApp and HostWindow copy.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/event_listeners.hpp"
#include "host/host_app.hpp"
#include "host/resource_table.hpp"
#include "host/state_registry.hpp"
#include "host/window_system.hpp"

namespace korvel::host {

class AppCore : public std::enable_shared_from_this<AppCore> {
public:
    explicit AppCore(std::unique_ptr<WindowSystem> ws) : window_system(std::move(ws)) {}

    bool on_ui_thread() const;
    // Runs fn now when called on the UI thread, else passes it to the UI thread.
    void run_on_ui(std::function<void()> fn);

    // Loop steps, all on the UI thread.
    void handle_ready();
    void handle_window_destroyed(const std::string& label);
    void request_exit();
    void deliver(const RunEvent& event);
    [[noreturn]] void finish_and_exit();

    // The command bridge: admission, then the handler or a framework page function.
    void handle_page_call(const std::string& window_label, RawPageCall call);
    void admit_page_call(const std::string& window_label, RawPageCall& call, CommandReply& reply);

    std::unique_ptr<WindowSystem> window_system;
    StateRegistry registry;
    std::vector<std::shared_ptr<Service>> services;
    CommandHandler command_handler;
    std::vector<WindowEventHook> window_hooks;
    StartupHook startup_hook;
    LifecycleHook lifecycle_hook;
    EmbeddedConfig config;
    std::string invoke_key;
    bool built = false;

    mutable std::mutex windows_mutex;
    std::map<std::string, std::shared_ptr<NativeWindow>, std::less<>> windows;

    ResourceTable resources;
    EventListeners page_listeners;

    std::atomic<bool> restart_requested{false};
    std::atomic<bool> exiting{false};
    std::thread::id ui_thread;
    std::atomic<bool> loop_running{false};
};

// A per-run random key from the system CSPRNG, known only to the bridge script.
std::string make_invoke_key();

// The framework's content address: the scheme and host under which embedded pages are served.
inline constexpr const char* kContentScheme = "korvel";
inline constexpr const char* kContentHost = "localhost";
// The scheme of the bridge's request channel.
inline constexpr const char* kIpcScheme = "ipc";

}  // namespace korvel::host
