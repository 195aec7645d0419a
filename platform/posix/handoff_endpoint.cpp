#include "platform/handoff_endpoint.hpp"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/posix/handoff_frame.hpp"
#include "platform/posix/instance_directory.hpp"
#include "platform/posix/unique_fd.hpp"

namespace korvel::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Peers read at the same time; more wait in the listen backlog. With the text bound this
// caps what the receiver holds at 16 MiB. When all are taken and another waits, the peer
// idle longest that has sent nothing yet makes room: connections that only sit there
// cannot keep an honest sender waiting for their time-outs.
constexpr std::size_t kMaxPeers = 16;

// The socket's file in the instance directory, or, without one, an abstract name.
struct Place {
    sockaddr_un address{};
    socklen_t length = 0;
    std::filesystem::path file;  // empty for an abstract name
    std::string description;     // for messages
};

support::Result<Place> socket_place(const HandoffAddress& address) {
    Place place;
    auto dir = instance_directory();
    if (!dir) {
        auto abstract = abstract_socket_name(address.class_name);
        place.address = abstract.address;
        place.length = abstract.length;
        place.description = "the abstract socket name of " + address.class_name;
        return place;
    }
    place.file = *dir / address.class_name;
    place.description = place.file.native();
    place.address.sun_family = AF_UNIX;
    const std::string& text = place.file.native();
    if (text.size() >= sizeof(place.address.sun_path)) {
        return support::fail(support::ErrorKind::InvalidInput, "the socket path " + text + " is too long");
    }
    std::memcpy(place.address.sun_path, text.c_str(), text.size() + 1);
    place.length = sizeof(place.address);
    return place;
}

// The user a connected socket's other end runs as, or none when it cannot be told.
std::optional<uid_t> peer_user(int fd) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
    return credentials.uid;
}

// One connected sender whose frame is still being read.
struct Peer {
    UniqueFd fd;
    Clock::time_point deadline;  // also orders the peers by when they were accepted
    char header[kHandoffHeaderSize] = {};
    std::size_t header_read = 0;
    HandoffHeader frame{};
    std::string text;  // sized to the frame's length once the header is in
    std::size_t text_read = 0;
};

enum class Progress { Waiting, Dropped, Complete };

}  // namespace

struct HandoffReceiver::Endpoint {
    std::filesystem::path path;
    UniqueFd listener;
    UniqueFd poller;  // epoll over the listener, the peers and the timer: what the loop watches
    UniqueFd timer;   // fires at the earliest peer deadline or the end of an accept pause
    OnText on_text;
    HandoffReceiverOptions options;
    std::vector<Peer> peers;
    bool accepting = true;
    Clock::time_point accept_paused_until{};

    ~Endpoint() { close(); }

    void close() noexcept {
        if (!listener) return;
        // The file goes first: once the socket is closed, the instance lock may pass to a
        // new instance whose socket must not be removed by us.
        if (!path.empty()) ::unlink(path.c_str());
        listener.reset();
        peers.clear();
        timer.reset();
        poller.reset();
    }

    void watch(int fd) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        (void)::epoll_ctl(poller.get(), EPOLL_CTL_ADD, fd, &event);
    }

    bool connection_waits() const {
        pollfd waiting{listener.get(), POLLIN, 0};
        return ::poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN) != 0;
    }

    // A peer that has sent no byte, not even one still unread; one that hung up counts too.
    static bool is_idle(const Peer& peer) {
        if (peer.header_read > 0) return false;
        char byte = 0;
        ssize_t got = ::recv(peer.fd.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return got == 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }

    bool has_idle_peer() const {
        return std::any_of(peers.begin(), peers.end(), [](const Peer& p) { return p.header_read == 0; });
    }

    // Drops the idle peer accepted first, unanswered; false when every peer is sending.
    bool evict_idle_peer() {
        auto oldest = peers.end();
        for (auto it = peers.begin(); it != peers.end(); ++it) {
            if (is_idle(*it) && (oldest == peers.end() || it->deadline < oldest->deadline)) oldest = it;
        }
        if (oldest == peers.end()) return false;
        peers.erase(oldest);
        return true;
    }

    bool can_accept(Clock::time_point now) const {
        return accept_paused_until <= now && (peers.size() < kMaxPeers || has_idle_peer());
    }

    void accept_waiting(Clock::time_point now) {
        while (accepting) {
            if (peers.size() >= kMaxPeers && !(connection_waits() && evict_idle_peer())) return;
            UniqueFd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!fd) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    // Out of descriptors, say: the listener stays readable, so waiting
                    // connections are left alone for a while instead of spinning on them.
                    accept_paused_until = now + options.read_timeout;
                }
                return;
            }
            if (peer_user(fd.get()) != ::geteuid()) continue;  // another user's process: dropped unanswered
            watch(fd.get());
            Peer peer;
            peer.fd = std::move(fd);
            peer.deadline = now + options.read_timeout;
            peers.push_back(std::move(peer));
        }
    }

    // Reads what the peer has sent so far, without waiting.
    Progress advance(Peer& peer) {
        for (;;) {
            char* into;
            std::size_t want;
            if (peer.header_read < kHandoffHeaderSize) {
                into = peer.header + peer.header_read;
                want = kHandoffHeaderSize - peer.header_read;
            } else {
                into = peer.text.data() + peer.text_read;
                want = peer.text.size() - peer.text_read;
            }
            if (want == 0) break;
            ssize_t got = ::recv(peer.fd.get(), into, want, MSG_DONTWAIT);
            if (got == 0) return Progress::Dropped;  // ended before its frame was whole
            if (got < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) return Progress::Waiting;
                return Progress::Dropped;
            }
            if (peer.header_read < kHandoffHeaderSize) {
                peer.header_read += static_cast<std::size_t>(got);
                if (peer.header_read == kHandoffHeaderSize) {
                    peer.frame = decode_handoff_header(std::string_view(peer.header, kHandoffHeaderSize));
                    // A longer frame is dropped unread and unanswered.
                    if (peer.frame.length > kMaxHandoffLength) return Progress::Dropped;
                    peer.text.resize(peer.frame.length);
                }
            } else {
                peer.text_read += static_cast<std::size_t>(got);
            }
        }
        return Progress::Complete;
    }

    // The peer is out of the table first: on_text may run a nested loop that pumps again.
    void deliver(Peer peer) {
        if (peer.frame.marker == kHandoffMarker && on_text) on_text(peer.text);
        (void)::send(peer.fd.get(), &kHandoffHandled, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    void set_accepting(bool wanted) {
        if (wanted == accepting) return;
        if (wanted) {
            watch(listener.get());
        } else {
            (void)::epoll_ctl(poller.get(), EPOLL_CTL_DEL, listener.get(), nullptr);
        }
        accepting = wanted;
    }

    void arm_timer(Clock::time_point now) {
        std::optional<Clock::time_point> next;
        for (const auto& peer : peers) {
            if (!next || peer.deadline < *next) next = peer.deadline;
        }
        if (accept_paused_until > now && (!next || accept_paused_until < *next)) next = accept_paused_until;
        itimerspec spec{};
        if (next) {
            // steady_clock is CLOCK_MONOTONIC on Linux; a zero value would disarm the timer.
            auto since = std::max(next->time_since_epoch(), std::chrono::nanoseconds(1));
            auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
            spec.it_value.tv_sec = static_cast<time_t>(seconds.count());
            spec.it_value.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
        }
        (void)::timerfd_settime(timer.get(), TFD_TIMER_ABSTIME, &spec, nullptr);
    }

    void pump() {
        if (!listener) return;
        epoll_event events[kMaxPeers + 2];
        int count = ::epoll_wait(poller.get(), events, static_cast<int>(std::size(events)), 0);
        auto now = Clock::now();
        for (int i = 0; i < count; ++i) {
            int fd = events[i].data.fd;
            if (fd == listener.get()) {
                accept_waiting(now);
            } else if (fd == timer.get()) {
                std::uint64_t expirations = 0;
                (void)::read(timer.get(), &expirations, sizeof(expirations));
            } else {
                auto found = std::find_if(peers.begin(), peers.end(), [fd](const Peer& p) { return p.fd.get() == fd; });
                if (found == peers.end()) continue;
                auto progress = advance(*found);
                if (progress == Progress::Waiting) continue;
                Peer peer = std::move(*found);
                peers.erase(found);
                if (progress == Progress::Complete) deliver(std::move(peer));
                if (!listener) return;  // closed by on_text
            }
        }
        now = Clock::now();
        std::erase_if(peers, [now](const Peer& p) { return p.deadline <= now; });
        set_accepting(can_accept(now));
        if (accepting) accept_waiting(now);
        set_accepting(can_accept(now));
        arm_timer(now);
    }
};

HandoffReceiver::HandoffReceiver(std::unique_ptr<Endpoint> endpoint) : endpoint_(std::move(endpoint)) {}
HandoffReceiver::HandoffReceiver(HandoffReceiver&&) noexcept = default;
HandoffReceiver& HandoffReceiver::operator=(HandoffReceiver&&) noexcept = default;
HandoffReceiver::~HandoffReceiver() = default;

support::Result<HandoffReceiver> HandoffReceiver::open(const HandoffAddress& address, OnText on_text,
                                                       HandoffReceiverOptions options) {
    auto place = socket_place(address);
    if (!place) return std::unexpected(place.error());

    auto endpoint = std::make_unique<Endpoint>();
    endpoint->on_text = std::move(on_text);
    endpoint->options = options;
    endpoint->poller.reset(::epoll_create1(EPOLL_CLOEXEC));
    if (!endpoint->poller) return std::unexpected(os_error(errno, "cannot create an epoll instance"));
    endpoint->timer.reset(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!endpoint->timer) return std::unexpected(os_error(errno, "cannot create a timer"));

    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return std::unexpected(os_error(errno, "cannot create a socket"));
    // Holding the instance lock, nobody else of this user can own this path: what is there
    // is stale. An abstract name leaves nothing behind; one that is taken is another user's.
    if (!place->file.empty() && ::unlink(place->file.c_str()) != 0 && errno != ENOENT) {
        return std::unexpected(os_error(errno, "cannot remove the stale " + place->description));
    }
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&place->address), place->length) != 0) {
        return std::unexpected(os_error(errno, "cannot bind " + place->description));
    }
    if (::listen(fd.get(), 16) != 0) {
        int code = errno;
        if (!place->file.empty()) ::unlink(place->file.c_str());
        return std::unexpected(os_error(code, "cannot listen on " + place->description));
    }
    endpoint->path = std::move(place->file);
    endpoint->listener = std::move(fd);
    endpoint->watch(endpoint->listener.get());
    endpoint->watch(endpoint->timer.get());
    return HandoffReceiver(std::move(endpoint));
}

std::optional<int> HandoffReceiver::loop_descriptor() const {
    if (!endpoint_ || !endpoint_->poller) return std::nullopt;
    return endpoint_->poller.get();
}

void HandoffReceiver::pump() {
    if (endpoint_) endpoint_->pump();
}

void HandoffReceiver::close() noexcept {
    if (endpoint_) endpoint_->close();
}

HandoffSendResult send_handoff(const HandoffAddress& address, std::string_view text) {
    if (text.size() > kMaxHandoffLength) return HandoffSendResult::Refused;
    auto place = socket_place(address);
    if (!place) return HandoffSendResult::NoReceiver;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return HandoffSendResult::NoReceiver;
    while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&place->address), place->length) != 0) {
        if (errno == EISCONN) break;  // an interrupted connect finished meanwhile
        if (errno != EINTR) return HandoffSendResult::NoReceiver;
    }
    // The working directory and arguments go to this user's instance only: an abstract
    // name may be held by anyone.
    if (peer_user(fd.get()) != ::geteuid()) return HandoffSendResult::NoReceiver;
    std::string frame = encode_handoff_frame(kHandoffMarker, text);
    std::size_t sent = 0;
    while (sent < frame.size()) {
        ssize_t n = ::send(fd.get(), frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return HandoffSendResult::Handled;  // the receiver ended
        sent += static_cast<std::size_t>(n);
    }
    char answer = 0;
    while (::recv(fd.get(), &answer, 1, 0) < 0 && errno == EINTR) {
    }
    return HandoffSendResult::Handled;
}

}  // namespace korvel::platform
