#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "host/handoff_message.hpp"
#include "host/services.hpp"
#include "host/single_instance_names.hpp"
#include "host/window_system.hpp"
#include "platform/handoff_endpoint.hpp"
#include "platform/instance_lock.hpp"
#include "platform/process_args.hpp"

namespace korvel::host {

struct SingleInstanceService::State {
    std::optional<platform::InstanceLock> lock;
    std::optional<platform::HandoffReceiver> receiver;
    std::unique_ptr<FdWatch> watch;
    HostApp app;
};

namespace {

void warn(const std::string& text) {
    std::string line = "single instance: " + text + "; running without the hand-off\n";
    std::fputs(line.c_str(), stderr);
}

// Nothing when the directory cannot be read or, where paths are UTF-16, is no valid text.
std::string current_directory() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) return {};
    try {
        auto text = cwd.u8string();  // POSIX: the bytes as they are
        return std::string(text.begin(), text.end());
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

SingleInstanceService::SingleInstanceService(SecondInstanceHook hook)
    : hook_(std::move(hook)), state_(std::make_unique<State>()) {}
SingleInstanceService::~SingleInstanceService() = default;

support::Result<void> SingleInstanceService::setup(ServiceContext& context) {
    auto names = single_instance_names(context.config.settings.identifier);
    platform::HandoffAddress address{names.window_class, names.window_title};
    // Without a usable lock this start cannot tell whether it is the first; it runs on as
    // an ordinary instance rather than refusing to start.
    auto lock = platform::InstanceLock::acquire(names.lock);
    if (!lock) {
        warn(lock.error().message);
        return {};
    }
    auto lock_state = lock->state();
    state_->lock.emplace(std::move(*lock));

    if (lock_state == platform::InstanceLock::State::HeldElsewhere) {
        auto text = encode_handoff_text(current_directory(), platform::process_arguments());
        switch (platform::send_handoff(address, text)) {
        case platform::HandoffSendResult::Handled:
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(0);
        case platform::HandoffSendResult::Refused:
            // Running on would open a second window beside the running one.
            return support::fail(support::ErrorKind::InvalidInput,
                                 "the command line (" + std::to_string(text.size()) +
                                     " bytes) is too long to hand to the running instance, which takes at most " +
                                     std::to_string(platform::kMaxHandoffLength) + " bytes");
        case platform::HandoffSendResult::NoReceiver:
            break;
        }
        // The lock is held but nobody answers: the first instance is not listening yet,
        // or is gone while another process holds the lock. Run as an ordinary instance.
        return {};
    }

    state_->app = context.app;
    State* state = state_.get();
    const SecondInstanceHook* hook = &hook_;
    auto receiver = platform::HandoffReceiver::open(address, [state, hook](std::string_view text) {
        if (!*hook) return;
        auto handoff = decode_handoff_text(text);
        try {
            (*hook)(state->app, std::move(handoff.args), std::move(handoff.cwd));
        } catch (const std::exception& e) {
            std::fputs((std::string("second-instance hook failed: ") + e.what() + "\n").c_str(), stderr);
        }
    });
    if (!receiver) {
        warn(receiver.error().message);
        return {};
    }
    state_->receiver.emplace(std::move(*receiver));
    if (auto fd = state_->receiver->loop_descriptor()) {
        state_->watch = context.window_system.watch_fd(*fd, [state] {
            if (state->receiver) state->receiver->pump();
        });
    }
    return {};
}

void SingleInstanceService::on_event(HostApp&, const RunEvent& event) {
    if (event.kind != RunEventKind::Exit) return;
    // Receiver before lock, so a start from here on becomes a first instance and its new
    // receiver is never removed by this one.
    state_->watch.reset();
    state_->receiver.reset();
    state_->lock.reset();
    state_->app = HostApp();
}

}  // namespace korvel::host
