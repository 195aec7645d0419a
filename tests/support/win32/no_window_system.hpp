#pragma once
// A window system for the Windows tests of host/ core and what uses it: no windows, dialogs
// recorded (answered as told), no watched descriptors (the hand-off arrives through the
// thread's own message loop there).

#include <mutex>
#include <vector>

#include "host/window_system.hpp"

namespace korvel::testing {

struct RecordedDialogs {
    std::mutex mutex;
    std::vector<host::DialogRequest> shown;
    bool answer = false;
};

class NoWindowSystem final : public host::WindowSystem {
public:
    explicit NoWindowSystem(std::shared_ptr<RecordedDialogs> dialogs = std::make_shared<RecordedDialogs>())
        : dialogs_(std::move(dialogs)) {}

    support::Result<void> init(const host::EmbeddedConfig&, const host::PageScripts&) override { return {}; }
    support::Result<std::shared_ptr<host::NativeWindow>> create_window(const host::WindowConfig&,
                                                                      const host::EmbeddedConfig&,
                                                                      host::WindowCallbacks) override {
        return support::fail("no windows here");
    }
    void run(std::function<void()>) override {}
    void quit() override {}
    void post(std::function<void()> fn) override { fn(); }
    host::DialogAnswer show_dialog(const host::DialogRequest& request) override {
        std::lock_guard lock(dialogs_->mutex);
        dialogs_->shown.push_back(request);
        return dialogs_->answer;
    }
    std::unique_ptr<host::FdWatch> watch_fd(int, std::function<void()>) override {
        ++watches;
        return std::make_unique<host::FdWatch>();
    }
    int watches = 0;

private:
    std::shared_ptr<RecordedDialogs> dialogs_;
};

}  // namespace korvel::testing
