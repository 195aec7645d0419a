/*
 * Provides the pieces by which a second start finds the running instance and hands it a message
 * over a Unix socket. The expected order is directory, lock, then either listen, when the lock is
 * Owned, or send_handoff, when it is HeldElsewhere. Listening without the lock would remove a live
 * instance's socket file. The receiver takes one connection per accept_one call, checks the peer's
 * user, reads a header and its text, and answers with one byte, for which the sender waits.
 */
#include "host/single_instance_endpoint.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/os_error.hpp"

namespace korvel::host {

namespace {

support::Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // One byte is reserved for the terminating null: with the 108 bytes Linux gives sun_path, a
    // path of 107 fits and one of 108 is refused rather than cut.
    if (text.size() >= sizeof(address.sun_path)) {
        return support::fail(support::ErrorKind::InvalidInput, "the socket path " + text + " is too long");
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Keeps the error made from the code and only puts the failed action in front of its message.
support::Error os_failure(const std::string& what, int code) {
    auto error = platform::os_error(code);
    error.message = what + ": " + error.message;
    return error;
}

// Reads exactly size bytes from a non-blocking socket before the deadline.
bool read_exact(int fd, char* out, std::size_t size, std::chrono::steady_clock::time_point deadline) {
    std::size_t done = 0;
    while (done < size) {
        // The time left is worked out anew each round, so a peer sending single bytes cannot
        // stretch the limit: with 1000 ms allowed and 400 used, the next poll waits at most 600.
        // Less than a whole millisecond rounds down to 0 and counts as expired.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd waiting{fd, POLLIN, 0};
        int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        ssize_t got = ::recv(fd, out + done, size - done, MSG_DONTWAIT);
        // The peer closed before sending everything, so the partial data is of no use.
        if (got == 0) return false;
        if (got < 0) {
            // Poll can report data that recv then does not find; going round again waits under the
            // same deadline.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

// The suffixes keep the three names distinct: "app" gives "app-sim", "app-sic" and "app-siw".
SingleInstanceNames single_instance_names(std::string_view identifier) {
    std::string base(identifier);
    return {base + "-sim", base + "-sic", base + "-siw"};
}

// The old descriptor is closed before the new one is taken, and the source is left at -1 so that
// only one owner closes it. Without the self-check, a self-move would close the descriptor it
// should keep.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// Setting -1 makes a repeated reset harmless; otherwise it could close an unrelated file that had
// since received the same number.
void UniqueFd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

support::Result<std::filesystem::path> instance_directory() {
    // A relative value is ignored, since it would name a different directory for each working
    // directory and two starts would not meet.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        return std::filesystem::path(runtime);
    }
    std::error_code ec;
    auto temp = std::filesystem::temp_directory_path(ec);
    if (ec) return support::fail(support::ErrorKind::Os, "no temp directory: " + ec.message(), ec.value());
    // The user id in the name gives each user a separate directory under the shared temp
    // directory.
    auto dir = temp / ("korvel-runtime-" + std::to_string(::geteuid()));
    // An existing directory is the normal case after the first start, so EEXIST goes on to the
    // checks below.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(os_failure("cannot create " + dir.native(), errno));
    // The directory may be someone else's trap in a shared /tmp: trust it only if it is a
    // real directory of ours that nobody else can write to.
    struct stat info{};
    // Unlike stat, lstat does not follow a symbolic link, so a link placed here fails the
    // directory test.
    if (::lstat(dir.c_str(), &info) != 0) return std::unexpected(os_failure("cannot inspect " + dir.native(), errno));
    // The mask 0022 picks the write bits of group and others: mode 0755 passes, while 0775 leaves
    // 0020 and is refused.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 0022) != 0) {
        return support::fail(support::ErrorKind::AccessDenied, dir.native() + " is not a private directory of this user");
    }
    return dir;
}

support::Result<InstanceLock> acquire_instance_lock(const std::filesystem::path& path) {
    // Close-on-exec: a child (the backend) must not inherit the lock and keep it held.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return std::unexpected(os_failure("cannot open " + path.native(), errno));
    // The lock belongs to the open file, not to the file's existence, so a leftover lock file
    // blocks nobody. It lasts until the descriptor closes, so the caller must keep the returned
    // InstanceLock for as long as it claims to be the instance.
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        // Another holder is an ordinary outcome, not an error; the descriptor returned here
        // carries no lock.
        if (errno == EWOULDBLOCK) return InstanceLock{std::move(fd), LockState::HeldElsewhere};
        return std::unexpected(os_failure("cannot lock " + path.native(), errno));
    }
    return InstanceLock{std::move(fd), LockState::Owned};
}

support::Result<HandoffListener> HandoffListener::listen(std::filesystem::path path) {
    auto address = socket_address(path);
    if (!address) return std::unexpected(address.error());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return std::unexpected(os_failure("cannot create a socket", errno));
    // Holding the instance lock, nobody else can own this path: what is there is stale.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return std::unexpected(os_failure("cannot remove the stale " + path.native(), errno));
    }
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
        return std::unexpected(os_failure("cannot bind " + path.native(), errno));
    }
    if (::listen(fd.get(), 16) != 0) {
        // The unlink below may overwrite errno, so the code from listen is saved first.
        int code = errno;
        ::unlink(path.c_str());
        return std::unexpected(os_failure("cannot listen on " + path.native(), code));
    }
    return HandoffListener(std::move(path), std::move(fd));
}

void HandoffListener::accept_one(const std::function<void(Handoff)>& on_handoff,
                                 std::chrono::milliseconds read_timeout) {
    if (!fd_) return;
    UniqueFd peer(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    // The listening socket is non-blocking, so a call with no connection pending simply returns.
    if (!peer) return;
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    // The kernel supplies the peer's user id, so the check does not rest on anything the peer
    // sends. Another user's connection is closed without an answer.
    if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        credentials.uid != ::geteuid()) {
        return;
    }
    // One deadline covers header and text together, which bounds how long a slow peer can hold up
    // the caller.
    auto deadline = std::chrono::steady_clock::now() + read_timeout;
    char header_bytes[kHandoffHeaderSize];
    if (!read_exact(peer.get(), header_bytes, sizeof(header_bytes), deadline)) return;
    auto header = decode_handoff_header(std::string_view(header_bytes, sizeof(header_bytes)));
    // The length comes from the peer, so it is checked before memory is set aside for it.
    if (header.length > kMaxHandoffLength) return;
    std::string text(header.length, '\0');
    if (!read_exact(peer.get(), text.data(), text.size(), deadline)) return;
    // A different marker skips the callback but still gets the answer below. For a handoff, the
    // answer goes out only after on_handoff returns, so the sender stays alive until then.
    if (header.marker == kHandoffMarker) on_handoff(decode_handoff_text(text));
    (void)::send(peer.get(), &kHandoffHandled, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void HandoffListener::close() {
    if (!fd_) return;
    // The file goes first: once the socket is closed, the lock may pass to a new instance
    // whose socket must not be removed by us.
    ::unlink(path_.c_str());
    fd_.reset();
}

// NoReceiver means that no connection was made. Once connected, the result is Handled however the
// exchange ends, so it does not prove that the message was processed.
SendResult send_handoff(const std::filesystem::path& path, std::string_view frame) {
    auto address = socket_address(path);
    if (!address) return SendResult::NoReceiver;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return SendResult::NoReceiver;
    while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
        if (errno == EISCONN) break;  // an interrupted connect finished meanwhile
        if (errno != EINTR) return SendResult::NoReceiver;
    }
    std::size_t sent = 0;
    while (sent < frame.size()) {
        ssize_t n = ::send(fd.get(), frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return SendResult::Handled;  // the receiver ended
        // A send may take only part of the frame, so the loop goes on from the first unsent byte.
        sent += static_cast<std::size_t>(n);
    }
    char answer = 0;
    // The byte's value is not examined: an answer, a closed connection or an error other than
    // EINTR each end the wait.
    while (::recv(fd.get(), &answer, 1, 0) < 0 && errno == EINTR) {
    }
    return SendResult::Handled;
}

}  // namespace korvel::host
