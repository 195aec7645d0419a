#pragma once
// A window system for tests that need a built HostApp but no display: it opens no windows,
// runs posted work at once, records dialogs (answering as told) and the descriptor it is
// asked to watch, so that a test can play the main loop for it.

#include <functional>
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
        ++watches;
        watched_fd = fd;
        callback = std::move(on_readable);
        return std::make_unique<host::FdWatch>();
    }

    int watches = 0;
    int watched_fd = -1;
    std::function<void()> callback;

private:
    std::shared_ptr<RecordedDialogs> dialogs_;
};

}  // namespace korvel::testing
