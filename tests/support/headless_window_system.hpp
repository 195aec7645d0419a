#pragma once
// A window system for tests that need a built HostApp but no display: it opens no windows,
// runs posted work at once, records dialogs (answering as told) and lets a test play the
// main loop for one watched descriptor.

#include <poll.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "host/window_system.hpp"

namespace korvel::testing {

struct RecordedDialogs {
    std::mutex mutex;
    std::vector<host::DialogRequest> shown;
    bool answer = false;
};

class HeadlessWindowSystem final : public host::WindowSystem {
public:
    explicit HeadlessWindowSystem(std::shared_ptr<RecordedDialogs> dialogs = std::make_shared<RecordedDialogs>())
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
    std::unique_ptr<host::FdWatch> watch_fd(int fd, std::function<void()> on_readable) override {
        watched_fd = fd;
        callback = std::move(on_readable);
        return std::make_unique<host::FdWatch>();
    }

    // One turn of the loop: waits until the watched descriptor is readable, then runs its callback.
    bool dispatch_once(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        pollfd waiting{watched_fd, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(timeout.count())) != 1) return false;
        callback();
        return true;
    }

    int watched_fd = -1;
    std::function<void()> callback;

private:
    std::shared_ptr<RecordedDialogs> dialogs_;
};

}  // namespace korvel::testing
