/*
 * Carries the application from set-up to the end of the process. HostAppBuilder fills one shared
 * AppCore and build sets up the services and the window system; HostApp::run then drives the loop,
 * and AppCore passes events to services and hooks. HostApp and HostWindow are light handles that
 * share the core. Window work goes through run_on_ui, which runs it at once on the UI thread and
 * posts it otherwise. Ending takes two steps: request_exit stops the loop, and finish_and_exit
 * ends the process, starting a new one first if asked.
 */
#include "host/host_app.hpp"

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "host/app_core.hpp"
#include "host/services.hpp"
#include "net/url.hpp"
#include "platform/detached_process.hpp"
#include "platform/process_args.hpp"
#include "support/fatal.hpp"

namespace korvel::host {

namespace {

void print_line(const std::string& text) {
    // Text and newline go out in one call, so lines from several threads do not mix.
    std::string line = text + "\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace

// ---- HostWindow ---------------------------------------------------------------------

HostWindow::HostWindow(std::shared_ptr<AppCore> app, std::string label, std::shared_ptr<NativeWindow> native)
    : app_(std::move(app)), label_(std::move(label)), native_(std::move(native)) {}

bool HostWindow::is_webview_window() const { return native_ && native_->is_webview_window(); }

HostApp HostWindow::app() const { return HostApp(app_); }

// On the UI thread, or without an app, the caller gets the result of navigate itself. From another
// thread success only means that the work was posted; a later failure is discarded.
support::Result<void> HostWindow::go_to_url(const net::Url& url) {
    if (!native_) return support::fail("the window is gone");
    if (!app_ || app_->on_ui_thread()) return native_->navigate(url.href());
    app_->run_on_ui([native = native_, href = url.href()] { (void)native->navigate(href); });
    return {};
}

void HostWindow::raise_window() {
    if (!native_) return;
    // The copied pointer keeps the native window object alive until the posted work has run.
    auto raise = [native = native_] {
        (void)native->unminimize();
        (void)native->set_focus();
    };
    if (!app_) {
        raise();
        return;
    }
    app_->run_on_ui(std::move(raise));
}

// ---- HostApp ------------------------------------------------------------------------

const StateRegistry& HostApp::state_registry() const { return core_->registry; }

std::optional<HostWindow> HostApp::find_window(std::string_view label) const {
    std::lock_guard lock(core_->windows_mutex);
    auto it = core_->windows.find(label);
    if (it == core_->windows.end() || !it->second->is_webview_window()) return std::nullopt;
    // The handle shares ownership of the native window, so it stays usable as an object after the
    // map has dropped the window.
    return HostWindow(core_, std::string(label), it->second);
}

std::string HostApp::app_version() const { return core_->config.package_info.version.to_string(); }

support::Result<std::filesystem::path> HostApp::resource_root() const {
    auto exe = platform::current_executable();
    if (!exe) return std::unexpected(exe.error());
    return exe->parent_path();
}

void HostApp::restart_shell() const {
    // Set before the exit is requested, because finish_and_exit reads it to decide whether to
    // start a new process.
    core_->restart_requested.store(true);
    // On the UI thread this runs at once; the second request_exit below then returns early, as
    // exiting is already set.
    core_->run_on_ui([core = core_] { core->request_exit(); });
    if (core_->on_ui_thread()) {
        // Called on the UI thread itself: the posted exit runs once we return to the loop,
        // which a noreturn function cannot do; end the loop directly instead.
        core_->request_exit();
        core_->finish_and_exit();
    }
    // On another thread the caller is parked here until the UI thread ends the process.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

DialogAnswer HostApp::show_blocking_dialog(const DialogRequest& request) const {
    // The UI thread must not wait on the future below: the answer comes through the very loop it
    // would block.
    if (core_->on_ui_thread()) return core_->window_system->show_dialog(request);
    // Only the calling thread waits: the dialog leaves the loop and the windows free.
    auto answer = std::make_shared<std::promise<DialogAnswer>>();
    auto future = answer->get_future();
    // The promise is shared because std::function needs a copyable callable and a promise can only
    // be moved.
    core_->run_on_ui([core = core_, request, answer] {
        core->window_system->show_dialog_nonblocking(request, [answer](DialogAnswer given) { answer->set_value(given); });
    });
    return future.get();
}

const UpdateService& HostApp::update_service() const {
    // Services are searched in the order they were added, and the first match wins.
    for (const auto& service : core_->services) {
        if (auto* updater = dynamic_cast<const UpdateService*>(service.get())) return *updater;
    }
    support::fatal_stop("the updater service is not registered");
}

const EmbeddedConfig& HostApp::config() const { return core_->config; }

void HostApp::run(LifecycleHook hook) {
    core_->lifecycle_hook = std::move(hook);
    // Stored before loop_running is set, since on_ui_thread compares against it as soon as that
    // flag is true.
    core_->ui_thread = std::this_thread::get_id();
    support::mark_ui_thread();
    // A plain pointer, because the core owns the window system: a shared one kept in this callback
    // would hold the core alive in a cycle.
    core_->window_system->on_exit_request([core = core_.get()] { core->request_exit(); });
    core_->loop_running = true;
    core_->window_system->run([core = core_] { core->handle_ready(); });
    // From here on_ui_thread is false even on this thread, so run_on_ui called during the Exit
    // event below posts its work instead of running it.
    core_->loop_running = false;
    core_->finish_and_exit();
}

// ---- AppCore ------------------------------------------------------------------------

bool AppCore::on_ui_thread() const { return loop_running && std::this_thread::get_id() == ui_thread; }

void AppCore::run_on_ui(std::function<void()> fn) {
    if (on_ui_thread()) {
        fn();
        return;
    }
    window_system->post(std::move(fn));
}

// Creates the windows first, then runs the start-up hook, then delivers Ready, so the hook and the
// services can already find the windows. A window that cannot be created or a failing hook ends
// the process.
void AppCore::handle_ready() {
    auto self = shared_from_this();
    for (const auto& window : config.settings.windows) {
        if (!window.create) continue;
        WindowCallbacks callbacks;
        std::string label = window.label;
        // True lets the window close. Each hook is called even if an earlier one cancelled; if the
        // window is not found, no hook is asked and it closes.
        callbacks.on_close_requested = [self, label]() {
            auto found = HostApp(self).find_window(label);
            WindowEvent event(WindowEventKind::CloseRequested);
            if (found) {
                for (auto& hook : self->window_hooks) hook(*found, event);
            }
            return !event.close_cancelled();
        };
        callbacks.on_event = [self, label](WindowEventKind kind) {
            auto found = HostApp(self).find_window(label);
            if (!found) return;
            WindowEvent event(kind);
            for (auto& hook : self->window_hooks) hook(*found, event);
        };
        callbacks.on_destroyed = [self, label]() { self->handle_window_destroyed(label); };
        callbacks.on_page_call = [self, label](RawPageCall call) { self->handle_page_call(label, std::move(call)); };
        auto native = window_system->create_window(window, config, std::move(callbacks));
        if (!native) support::fatal_exit("failed to create window " + window.label + ": " + native.error().message);
        // Locked only after create_window, since the callbacks take this mutex through
        // find_window. An event that fires before the window is stored finds nothing and reaches
        // no hook.
        std::lock_guard lock(windows_mutex);
        windows[window.label] = *native;
    }

    // The hook is taken out before it runs, so it can never run twice.
    if (auto hook = std::exchange(startup_hook, nullptr)) {
        HostApp app(self);
        support::Result<void> result;
        try {
            result = hook(app);
        } catch (const std::exception& e) {
            support::fatal_exit(std::string("start-up failed: ") + e.what());
        }
        if (!result) support::fatal_exit("start-up failed: " + result.error().message);
    }
    deliver(RunEvent{RunEventKind::Ready});
}

// Services hear an event in the order they were added, the lifecycle hook last, all on the calling
// thread.
void AppCore::deliver(const RunEvent& event) {
    HostApp app(shared_from_this());
    for (auto& service : services) service->on_event(app, event);
    if (lifecycle_hook) lifecycle_hook(app, event);
}

void AppCore::handle_window_destroyed(const std::string& label) {
    bool last = false;
    {
        std::lock_guard lock(windows_mutex);
        windows.erase(label);
        last = windows.empty();
    }
    // Outside the lock, because request_exit calls services and the lifecycle hook, which may look
    // up windows and so need the mutex.
    if (last) request_exit();
}

void AppCore::request_exit() {
    // The exchange lets only the first caller through, so ExitRequested is delivered once however
    // many windows, signals or threads ask.
    if (exiting.exchange(true)) return;
    deliver(RunEvent{RunEventKind::ExitRequested});
    window_system->quit();
}

void AppCore::finish_and_exit() {
    deliver(RunEvent{RunEventKind::Exit, 0});
    {
        std::lock_guard lock(windows_mutex);
        // Cleared after the Exit event, so its receivers can still find windows that are open.
        windows.clear();
    }
    if (restart_requested) {
        auto exe = platform::current_executable();
        auto args = platform::process_arguments();
        if (exe && !args.empty()) {
            // The emptiness check above makes begin() + 1 valid. For the arguments app and --x,
            // the new process gets --x as its argument list and app separately, while the file to
            // start comes from current_executable.
            platform::DetachedStart start{*exe, std::vector<std::string>(args.begin() + 1, args.end()), args.front()};
            if (auto started = platform::start_detached(start); !started) {
                print_line("restart failed: " + started.error().message);
            }
        } else {
            print_line("restart failed: the executable cannot be determined");
        }
    }
    // The exit code is 0 even if the restart failed; that is only printed.
    support::exit_process(0);
}

// ---- HostAppBuilder -----------------------------------------------------------------

HostAppBuilder::HostAppBuilder(std::unique_ptr<WindowSystem> window_system)
    : core_(std::make_shared<AppCore>(std::move(window_system))) {}
HostAppBuilder::~HostAppBuilder() = default;
HostAppBuilder::HostAppBuilder(HostAppBuilder&&) noexcept = default;
HostAppBuilder& HostAppBuilder::operator=(HostAppBuilder&&) noexcept = default;

StateRegistry& HostAppBuilder::registry() { return core_->registry; }

HostAppBuilder& HostAppBuilder::add_service(std::shared_ptr<Service> service) {
    // The order of adding counts: it is the order of set-up, of page scripts and of events.
    core_->services.push_back(std::move(service));
    return *this;
}

HostAppBuilder& HostAppBuilder::set_command_handler(CommandHandler handler) {
    core_->command_handler = std::move(handler);
    return *this;
}

HostAppBuilder& HostAppBuilder::add_window_event_hook(WindowEventHook hook) {
    core_->window_hooks.push_back(std::move(hook));
    return *this;
}

HostAppBuilder& HostAppBuilder::set_startup_hook(StartupHook hook) {
    core_->startup_hook = std::move(hook);
    return *this;
}

support::Result<HostApp> HostAppBuilder::build(EmbeddedConfig config) {
    if (core_->built) return support::fail("the application is already built");
    core_->config = std::move(config);
    if (core_->config.page_assets) core_->config.page_assets->setup();
    HostApp app(core_);

    // Must exist before the page scripts are put together, since it reaches the window system with
    // them.
    core_->invoke_key = make_invoke_key();
    // Services first: the single-instance hand-off of a second start ends the process here,
    // before any window or display connection.
    for (auto& service : core_->services) {
        ServiceContext context{core_->config, app, *core_->window_system};
        if (auto result = service->setup(context); !result) {
            return support::fail(result.error().kind,
                                 std::string(service->name()) + " service: " + result.error().message);
        }
    }
    PageScripts scripts;
    scripts.invoke_key = core_->invoke_key;
    for (auto& service : core_->services) {
        // Asked for only after all services are set up, so a script can depend on what setup did.
        for (auto& script : service->page_scripts()) scripts.extra.push_back(std::move(script));
    }
    if (auto result = core_->window_system->init(core_->config, scripts); !result) {
        return std::unexpected(result.error());
    }
    // Reached only when each step succeeded; from then on a further build is turned away.
    core_->built = true;
    return app;
}

}  // namespace korvel::host
