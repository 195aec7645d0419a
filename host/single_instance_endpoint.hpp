#pragma once
// The two ends of the single-instance hand-off on Linux: the per-user instance lock (an
// exclusive flock) and the hand-off socket (a Unix-domain stream socket) beside it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "host/handoff_message.hpp"
#include "support/error.hpp"

namespace korvel::host {

struct SingleInstanceNames {
    std::string lock;          // identifier + "-sim"
    std::string window_class;  // identifier + "-sic": the socket's file name
    std::string window_title;  // identifier + "-siw"
};
SingleInstanceNames single_instance_names(std::string_view identifier);

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset();

private:
    int fd_ = -1;
};

// $XDG_RUNTIME_DIR; when unset, a per-user directory under the temp dir, created with mode
// 0700 and refused when someone else owns it or others may write to it.
support::Result<std::filesystem::path> instance_directory();

enum class LockState { Owned, HeldElsewhere };
struct InstanceLock {
    UniqueFd fd;  // kept open either way; closing it releases an owned lock
    LockState state;
};
// Opens (creating) the lock file and tries an exclusive flock without waiting.
support::Result<InstanceLock> acquire_instance_lock(const std::filesystem::path& path);

// The first instance's listening end. Only the holder of the instance lock may create it.
class HandoffListener {
public:
    // Removes whatever socket file a crashed instance left, then binds and listens.
    static support::Result<HandoffListener> listen(std::filesystem::path path);

    HandoffListener(HandoffListener&&) noexcept = default;
    HandoffListener& operator=(HandoffListener&&) noexcept = default;
    ~HandoffListener() { close(); }

    int fd() const { return fd_.get(); }

    // Accepts one waiting connection, if there is one, and handles its frame. A peer of
    // another user is dropped unanswered; a frame with the hand-off marker reaches
    // on_handoff; every complete frame is answered with kHandoffHandled. Reading gives up
    // after read_timeout, so a stuck peer cannot hold the UI thread.
    void accept_one(const std::function<void(Handoff)>& on_handoff,
                    std::chrono::milliseconds read_timeout = std::chrono::seconds(2));

    // Removes the socket file, then stops listening.
    void close();

private:
    HandoffListener(std::filesystem::path path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
    std::filesystem::path path_;
    UniqueFd fd_;
};

enum class SendResult {
    Handled,     // the receiver answered, or ended before it could
    NoReceiver,  // nothing listens at the path
};
// Connects, sends the frame and waits, with no time-out, for the receiver's answer.
SendResult send_handoff(const std::filesystem::path& path, std::string_view frame);

}  // namespace korvel::host
