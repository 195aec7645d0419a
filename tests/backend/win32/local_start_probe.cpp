// The local mode's start and end as the shell runs them, on a window system with no display:
//   local_start_probe RECORD
// builds the application with window main and the Backend state, runs start_local_backend as
// its start-up hook and stop_backend at its exit. Once the loop is up it waits (20 s at most)
// for a healthy answer on 127.0.0.1:18181, then the loop ends. RECORD gets "pid=" (the
// backend's), "healthy=", "stopped=" and, for each dialog, "dialog_title=" and
// "dialog_message=" (line breaks as \n). A failed start-up ends it with 101.

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "backend/backend_address.hpp"
#include "backend/backend_launch.hpp"
#include "backend/backend_stop.hpp"
#include "backend/readiness_probe.hpp"
#include "host/window_system.hpp"
#include "platform/process_args.hpp"

namespace {

using namespace korvel;

std::filesystem::path g_record;

void record(const std::string& key, std::string value) {
    for (std::size_t at = 0; (at = value.find('\n', at)) != std::string::npos; at += 2) value.replace(at, 1, "\\n");
    if (FILE* file = _wfopen(g_record.c_str(), L"ab")) {
        std::string line = key + "=" + value + "\n";
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
}

class ProbeWindow final : public host::NativeWindow {
public:
    bool is_webview_window() const override { return true; }
    support::Result<void> navigate(const std::string& url) override {
        record("navigate", url);
        return {};
    }
    support::Result<void> unminimize() override { return {}; }
    support::Result<void> set_focus() override { return {}; }
    void close() override {}
    std::string current_url() const override { return "korvel://localhost/index.html"; }
    std::string title() const override { return "KORVEL"; }
};

class ProbeWindowSystem final : public host::WindowSystem {
public:
    support::Result<void> init(const host::EmbeddedConfig&, const host::PageScripts&) override { return {}; }
    support::Result<std::shared_ptr<host::NativeWindow>> create_window(const host::WindowConfig&,
                                                                      const host::EmbeddedConfig&,
                                                                      host::WindowCallbacks) override {
        return std::make_shared<ProbeWindow>();
    }
    void run(std::function<void()> on_ready) override {
        on_ready();
        bool healthy = false;
        for (int i = 0; i < 200 && !healthy; ++i) {
            healthy = korvel_desktop::check_backend_health(korvel_desktop::kBackendPort);
            if (!healthy) Sleep(100);
        }
        record("healthy", healthy ? "1" : "0");
    }
    void quit() override {}
    void post(std::function<void()> fn) override { fn(); }
    host::DialogAnswer show_dialog(const host::DialogRequest& request) override {
        record("dialog_title", request.title);
        record("dialog_message", request.message);
        return false;
    }
    std::unique_ptr<host::FdWatch> watch_fd(int, std::function<void()>) override { return nullptr; }
};

}  // namespace

int main() {
    auto args = platform::process_arguments();
    if (args.size() < 2) return 2;
    g_record = std::filesystem::u8path(args[1]);

    host::HostAppBuilder builder(std::make_unique<ProbeWindowSystem>());
    builder.register_state(std::make_unique<korvel_desktop::Backend>());
    builder.set_startup_hook([](host::HostApp& app) -> support::Result<void> {
        auto started = korvel_desktop::start_local_backend(app, nullptr);
        if (started) record("pid", std::to_string(app.get_state<korvel_desktop::Backend>().child.lock()->value().pid()));
        return started;
    });
    host::EmbeddedConfig config;
    config.settings.windows = {host::WindowConfig{}};
    config.package_info.version = {1, 0, 11, {}, {}};
    auto app = builder.build(std::move(config));
    if (!app) return 4;
    app->run([](host::HostApp& running, const host::RunEvent& event) {
        if (event.kind != host::RunEventKind::Exit) return;
        korvel_desktop::stop_backend(running);
        record("stopped", "1");
    });
    // run() ends the process itself.
}
