#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "host/handoff_message.hpp"
#include "host/services.hpp"
#include "host/single_instance_endpoint.hpp"
#include "host/window_system.hpp"
#include "platform/process_args.hpp"

namespace korvel::host {

struct SingleInstanceService::State {
    UniqueFd lock;
    std::optional<HandoffListener> listener;
    std::unique_ptr<FdWatch> watch;
    HostApp app;
};

namespace {

void warn(const std::string& text) {
    std::string line = "single instance: " + text + "; running without the hand-off\n";
    std::fputs(line.c_str(), stderr);
}

std::string current_directory() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string() : cwd.native();
}

}  // namespace

SingleInstanceService::SingleInstanceService(SecondInstanceHook hook)
    : hook_(std::move(hook)), state_(std::make_unique<State>()) {}
SingleInstanceService::~SingleInstanceService() = default;

support::Result<void> SingleInstanceService::setup(ServiceContext& context) {
    auto names = single_instance_names(context.config.settings.identifier);
    // Without a usable directory or lock this start cannot tell whether it is the first;
    // it runs on as an ordinary instance rather than refusing to start.
    auto dir = instance_directory();
    if (!dir) {
        warn(dir.error().message);
        return {};
    }
    auto lock = acquire_instance_lock(*dir / names.lock);
    if (!lock) {
        warn(lock.error().message);
        return {};
    }
    state_->lock = std::move(lock->fd);
    auto socket_path = *dir / names.window_class;

    if (lock->state == LockState::HeldElsewhere) {
        auto text = encode_handoff_text(current_directory(), platform::process_arguments());
        if (send_handoff(socket_path, encode_handoff_frame(kHandoffMarker, text)) == SendResult::Handled) {
            std::fflush(stdout);
            std::fflush(stderr);
            ::_exit(0);
        }
        // The lock is held but nobody answers: the first instance is not listening yet,
        // or is gone while another process holds the lock. Run as an ordinary instance.
        return {};
    }

    auto listener = HandoffListener::listen(socket_path);
    if (!listener) {
        warn(listener.error().message);
        return {};
    }
    state_->listener.emplace(std::move(*listener));
    state_->app = context.app;
    State* state = state_.get();
    const SecondInstanceHook* hook = &hook_;
    state_->watch = context.window_system.watch_fd(state->listener->fd(), [state, hook] {
        if (!state->listener) return;
        state->listener->accept_one([&](Handoff handoff) {
            if (!*hook) return;
            try {
                (*hook)(state->app, std::move(handoff.args), std::move(handoff.cwd));
            } catch (const std::exception& e) {
                std::fputs((std::string("second-instance hook failed: ") + e.what() + "\n").c_str(), stderr);
            }
        });
    });
    return {};
}

void SingleInstanceService::on_event(HostApp&, const RunEvent& event) {
    if (event.kind != RunEventKind::Exit) return;
    // Socket before lock, so a start from here on becomes a first instance and its new
    // socket is never removed by this one.
    state_->watch.reset();
    state_->listener.reset();
    state_->lock.reset();
    state_->app = HostApp();
}

}  // namespace korvel::host
