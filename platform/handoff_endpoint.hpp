#pragma once
// The two ends of the single-instance hand-off: the first instance receives, a later start
// of the same user sends its hand-off text once and waits until it has been handled.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace korvel::platform {

// Marks a hand-off; a message with any other marker is answered and ignored.
inline constexpr std::uint32_t kHandoffMarker = 1542;
// A longer text is refused: a peer cannot make the receiver hold unbounded data.
inline constexpr std::size_t kMaxHandoffLength = 1024 * 1024;

// Where the receiver is found: both names are the application identifier with a suffix.
struct HandoffAddress {
    std::string class_name;    // the receiver's class; on POSIX the socket's file name
    std::string window_title;  // the receiver's title; not used on POSIX
};

struct HandoffReceiverOptions {
    // A connected peer that has not sent its whole message by then is dropped.
    std::chrono::milliseconds read_timeout = std::chrono::seconds(2);
};

// The first instance's receiving end. It runs on the UI thread: every complete hand-off
// text (the bytes as sent, NUL included) of this user's processes reaches on_text there,
// and the sender is answered once on_text has returned. on_text may close the receiver,
// but must not destroy it.
class HandoffReceiver {
public:
    using OnText = std::function<void(std::string_view text)>;

    // Only the holder of the instance lock may open it; what a crashed instance left
    // behind is taken over.
    static support::Result<HandoffReceiver> open(const HandoffAddress& address, OnText on_text,
                                                 HandoffReceiverOptions options = {});

    HandoffReceiver(HandoffReceiver&&) noexcept;
    HandoffReceiver& operator=(HandoffReceiver&&) noexcept;
    ~HandoffReceiver();

    // How the UI loop drives the receiver. Where the system delivers hand-offs through the
    // UI thread's own message loop there is nothing to watch: none, and pump() does nothing.
    // Otherwise a descriptor that is readable whenever the receiver has work; the loop calls
    // pump() then, which does that work without waiting for any peer.
    std::optional<int> loop_descriptor() const;
    void pump();

    // Stops receiving; a sender from now on finds no receiver. Also done by the destructor.
    void close() noexcept;

    struct Endpoint;

private:
    explicit HandoffReceiver(std::unique_ptr<Endpoint> endpoint);
    std::unique_ptr<Endpoint> endpoint_;
};

enum class HandoffSendResult {
    Handled,     // the receiver handled the text, or ended before it could answer
    NoReceiver,  // nothing receives at the address
    Refused,     // the receiver refused the text (longer than kMaxHandoffLength)
};

// Sends text with kHandoffMarker and waits, with no time-out, for the receiver's answer.
// A text longer than kMaxHandoffLength is not sent: Refused.
HandoffSendResult send_handoff(const HandoffAddress& address, std::string_view text);

}  // namespace korvel::platform
