/*
 * Assembles the application and runs its event loop on the calling thread. The services, shared
 * state and hooks are registered on a builder first; the configuration is then made on a separate
 * thread and joined, and only after that is the application built and run. Start-up failures end
 * the process with the fatal exit code, and so does a return from the loop.
 */
#include "src/run_shell.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "backend/backend_state.hpp"
#include "config/embedded_config.hpp"
#include "host/host_app.hpp"
#include "host/services.hpp"
#include "shell/commands.hpp"
#include "shell/hooks.hpp"
#include "shell/print_guard.hpp"
#include "support/fatal.hpp"
#include "update/update_state.hpp"

namespace korvel_desktop {

namespace {

constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;

// Lives on the creator's stack and is shared without a lock: the creator reads it only after the
// join. The thread moves assets out and fills config; an empty config means failure.
struct ConfigThreadData {
    std::unique_ptr<PageAssets> assets;
    std::optional<korvel::host::EmbeddedConfig> config;
    bool reported = false;  // the failure's message line is out
};

korvel::host::EmbeddedConfig config_thread_body(std::unique_ptr<PageAssets> assets) {
    return build_embedded_config(std::move(assets));
}

// No exception may leave a thread's start function, so each outcome is recorded in data instead.
// FatalError is caught ahead of std::exception, its base, or its message would be printed twice.
// An exception of another type leaves reported false, and the joining thread prints the line.
void* config_thread_main(void* arg) {
    auto* data = static_cast<ConfigThreadData*>(arg);
    // Linux limits a thread name to 15 characters; this one has 13.
    pthread_setname_np(pthread_self(), "korvel-config");
    try {
        data->config.emplace(config_thread_body(std::move(data->assets)));
    } catch (const korvel::support::FatalError&) {
        data->reported = true;  // the fatal stop has printed its message
    } catch (const std::exception& e) {
        std::fprintf(stderr, "creating the embedded configuration failed: %s\n", e.what());
        data->reported = true;
    } catch (...) {
    }
    return nullptr;
}

// A named thread with an 8 MiB stack, joined before the build.
korvel::host::EmbeddedConfig build_config_on_its_thread() {
    ConfigThreadData data{std::make_unique<PageAssets>(PageAssets::embedded()), std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kConfigThreadStack);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, config_thread_main, &data);
    // The attributes matter only while the thread is created, so they can go whether or not that
    // worked.
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // pthread_create returns its error number and does not set errno, hence strerror(rc).
        korvel::support::fatal_exit(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    }
    // The thread writes into this function's local data, so the function must not return before
    // the join.
    pthread_join(thread, nullptr);
    if (!data.config) {
        // The cause is already on stderr, so exit without a second line.
        if (data.reported) korvel::support::exit_process(korvel::support::kFatalExitCode);
        korvel::support::fatal_exit("creating the embedded configuration failed");
    }
    return std::move(*data.config);
}

[[noreturn]] void fail_start_up(const char* what) {
    korvel::support::fatal_exit(std::string("start-up failed: ") + what);
}

void assemble_and_run(std::unique_ptr<korvel::host::WindowSystem> window_system) {
    korvel::host::HostAppBuilder builder(std::move(window_system));
    builder.add_service(std::make_shared<korvel::host::SingleInstanceService>(on_second_instance))
        .add_service(std::make_shared<korvel::host::UpdateService>())
        .add_service(std::make_shared<korvel::host::DialogService>())
        .add_service(std::make_shared<korvel::host::ProcessService>());
    builder.register_state(std::make_unique<Backend>())
        .register_state(std::make_unique<PrintGuard>())
        .register_state(std::make_unique<UpdateState>());
    builder.set_command_handler(dispatch_command)
        .add_window_event_hook(guard_close_during_print)
        .set_startup_hook(on_startup);

    auto config = build_config_on_its_thread();
    auto app = builder.build(std::move(config));
    if (!app) {
        korvel::support::fatal_exit("building the application failed: " + app.error().message);
    }
    app->run(on_lifecycle_event);
}

}  // namespace

void run_shell(std::unique_ptr<korvel::host::WindowSystem> window_system) {
    // This thread becomes the UI thread: a fatal stop during start-up ends the process with
    // 101 and its one message line, as it does once the loop runs.
    korvel::support::mark_ui_thread();
    // A fatal stop on this thread exits directly and never reaches these handlers; they turn other
    // exceptions into one message line.
    try {
        assemble_and_run(std::move(window_system));
    } catch (const std::exception& e) {
        fail_start_up(e.what());
    } catch (...) {
        fail_start_up("an unknown error");
    }
    korvel::support::exit_process(korvel::support::kFatalExitCode);  // the loop does not return
}

}  // namespace korvel_desktop
