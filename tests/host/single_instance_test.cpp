#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/headless_window_system.hpp"
#include "host/handoff_message.hpp"
#include "host/services.hpp"
#include "host/single_instance_endpoint.hpp"
#include "host/window_system.hpp"
#include "platform/process_args.hpp"

namespace korvel::host {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace std::chrono_literals;


struct Received {
    std::vector<std::string> args;
    std::string cwd;
};

// A private runtime directory for each test, so real sessions of the program are untouched.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/korvel-si-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_runtime_ = old;
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        config_.settings.identifier = "com.korvel.platform";
    }
    void TearDown() override {
        if (old_runtime_) {
            ::setenv("XDG_RUNTIME_DIR", old_runtime_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        fs::remove_all(dir_);
    }

    std::shared_ptr<SingleInstanceService> make_service() {
        return std::make_shared<SingleInstanceService>(
            [this](HostApp&, std::vector<std::string> args, std::string cwd) {
                received_.push_back({std::move(args), std::move(cwd)});
            });
    }
    void set_up(SingleInstanceService& service, korvel::testing::HeadlessWindowSystem& ws) {
        ServiceContext context{config_, HostApp(), ws};
        ASSERT_TRUE(service.setup(context).has_value());
    }
    fs::path socket_path() const { return dir_ / "com.korvel.platform-sic"; }
    fs::path lock_path() const { return dir_ / "com.korvel.platform-sim"; }

    fs::path dir_;
    std::optional<std::string> old_runtime_;
    EmbeddedConfig config_;
    std::vector<Received> received_;
};

// Sends raw bytes like a peer would and returns the answer byte, or -1 when the
// connection ends without one.
int raw_peer(const fs::path& path, const std::string& bytes) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -2;
    }
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char answer = 0;
    ssize_t got = ::recv(fd, &answer, 1, 0);
    ::close(fd);
    return got == 1 ? answer : -1;
}

void make_stale_socket(const fs::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    ::close(fd);  // the file stays behind, as after a crash
}

TEST(SingleInstanceNames, AreTheIdentifierWithTheirSuffixes) {
    auto names = single_instance_names("com.korvel.platform");
    EXPECT_EQ(names.lock, "com.korvel.platform-sim");
    EXPECT_EQ(names.window_class, "com.korvel.platform-sic");
    EXPECT_EQ(names.window_title, "com.korvel.platform-siw");
}

TEST_F(SingleInstanceTest, SecondStartHandsOverItsDirectoryAndArgumentsAndEndsWithZero) {
    korvel::testing::HeadlessWindowSystem ws;
    auto first = make_service();
    set_up(*first, ws);
    ASSERT_GE(ws.watched_fd, 0);

    fs::path child_cwd = dir_ / "work dir";
    fs::create_directory(child_cwd);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::chdir(child_cwd.c_str());
        korvel::testing::HeadlessWindowSystem child_ws;
        SingleInstanceService second([](HostApp&, std::vector<std::string>, std::string) {});
        ServiceContext context{config_, HostApp(), child_ws};
        (void)second.setup(context);
        ::_exit(child_ws.watched_fd >= 0 ? 3 : 4);  // reached only when no hand-off happened
    }
    ASSERT_TRUE(ws.dispatch_once());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].cwd, child_cwd.native());
    EXPECT_EQ(received_[0].args, platform::process_arguments());
}

TEST_F(SingleInstanceTest, HeldLockWithoutAListenerMakesAnOrdinaryInstance) {
    auto other = acquire_instance_lock(lock_path());
    ASSERT_TRUE(other.has_value());
    ASSERT_EQ(other->state, LockState::Owned);
    korvel::testing::HeadlessWindowSystem ws;
    auto service = make_service();
    set_up(*service, ws);  // returns instead of ending the process
    EXPECT_EQ(ws.watched_fd, -1);
    EXPECT_FALSE(fs::exists(socket_path()));
}

TEST_F(SingleInstanceTest, StaleSocketFileDoesNotStopANewFirstInstance) {
    make_stale_socket(socket_path());
    ASSERT_TRUE(fs::exists(socket_path()));
    ASSERT_EQ(raw_peer(socket_path(), "x"), -2);  // nobody listens on it

    korvel::testing::HeadlessWindowSystem ws;
    auto service = make_service();
    set_up(*service, ws);
    ASSERT_GE(ws.watched_fd, 0);
    std::thread sender([&] {
        EXPECT_EQ(send_handoff(socket_path(), encode_handoff_frame(kHandoffMarker, "/w|/bin/app\0"s)),
                  SendResult::Handled);
    });
    EXPECT_TRUE(ws.dispatch_once());
    sender.join();
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].args, std::vector<std::string>{"/bin/app"});
}

TEST_F(SingleInstanceTest, ExitReleasesTheLockAndRemovesTheSocket) {
    korvel::testing::HeadlessWindowSystem ws;
    auto service = make_service();
    set_up(*service, ws);
    ASSERT_TRUE(fs::exists(socket_path()));
    EXPECT_EQ(acquire_instance_lock(lock_path())->state, LockState::HeldElsewhere);

    HostApp app;
    service->on_event(app, RunEvent{RunEventKind::Exit});
    EXPECT_FALSE(fs::exists(socket_path()));
    EXPECT_EQ(send_handoff(socket_path(), "x"), SendResult::NoReceiver);
    // A start from now on is a first instance.
    korvel::testing::HeadlessWindowSystem next_ws;
    auto next = make_service();
    set_up(*next, next_ws);
    EXPECT_GE(next_ws.watched_fd, 0);
    EXPECT_TRUE(fs::exists(socket_path()));
}

TEST_F(SingleInstanceTest, ReceiverAnswersOnlyCompleteFramesAndCallsTheHookOnlyForTheMarker) {
    struct Case {
        const char* name;
        std::string bytes;
        int answer;  // -1: the connection ends unanswered
        bool handed_off;
    };
    std::string header_only = encode_handoff_frame(kHandoffMarker, "/w|/bin/app\0"s).substr(0, 10);
    std::string oversized = encode_handoff_frame(kHandoffMarker, "/w|/bin/app" + std::string(kMaxHandoffLength, 'x'));
    const Case cases[] = {
        {"hand-off", encode_handoff_frame(kHandoffMarker, "/w|/bin/app\0"s), 1, true},
        {"another marker", encode_handoff_frame(1543, "/w|/bin/app\0"s), 1, false},
        {"truncated text", header_only, -1, false},
        {"longer than the bound", oversized, -1, false},
    };
    auto listener = HandoffListener::listen(socket_path());
    ASSERT_TRUE(listener.has_value()) << listener.error().message;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int answer = -3;
        std::thread peer([&] { answer = raw_peer(socket_path(), c.bytes); });
        pollfd waiting{listener->fd(), POLLIN, 0};
        ASSERT_EQ(::poll(&waiting, 1, 10000), 1);
        bool handed_off = false;
        listener->accept_one([&](Handoff) { handed_off = true; });
        peer.join();
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(handed_off, c.handed_off);
    }
}

TEST_F(SingleInstanceTest, StuckPeerIsDroppedAfterTheReadTimeout) {
    auto listener = HandoffListener::listen(socket_path());
    ASSERT_TRUE(listener.has_value());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path().c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::send(fd, "\x06\x06", 2, 0), 2);  // then nothing, connection kept open
    bool handed_off = false;
    listener->accept_one([&](Handoff) { handed_off = true; }, 100ms);
    EXPECT_FALSE(handed_off);
    char answer = 0;
    EXPECT_EQ(::recv(fd, &answer, 1, 0), 0);  // closed unanswered
    ::close(fd);
}

TEST_F(SingleInstanceTest, HandoffFromAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    // The other user must be able to reach the socket for the check to matter.
    fs::permissions(dir_, fs::perms::all);
    auto listener = HandoffListener::listen(socket_path());
    ASSERT_TRUE(listener.has_value());
    fs::permissions(socket_path(), fs::perms::all);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        int answer = raw_peer(socket_path(), encode_handoff_frame(kHandoffMarker, "/w|/bin/app\0"s));
        ::_exit(answer == -1 ? 0 : 20 + answer);
    }
    pollfd waiting{listener->fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 10000), 1);
    bool handed_off = false;
    listener->accept_one([&](Handoff) { handed_off = true; });
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's peer was answered or could not connect";
    EXPECT_FALSE(handed_off);
}

TEST_F(SingleInstanceTest, FallbackDirectoryIsRefusedUnlessPrivateToTheUser) {
    ::unsetenv("XDG_RUNTIME_DIR");
    std::optional<std::string> old_tmp;
    if (const char* tmp = std::getenv("TMPDIR")) old_tmp = tmp;
    ::setenv("TMPDIR", dir_.c_str(), 1);
    fs::path fallback = dir_ / ("korvel-runtime-" + std::to_string(::geteuid()));

    auto created = instance_directory();
    ASSERT_TRUE(created.has_value()) << created.error().message;
    EXPECT_EQ(*created, fallback);
    EXPECT_EQ(fs::status(fallback).permissions(), fs::perms::owner_all);

    ::chmod(fallback.c_str(), 0777);
    EXPECT_FALSE(instance_directory().has_value()) << "writable by others";
    ::chmod(fallback.c_str(), 0700);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(fallback.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(instance_directory().has_value()) << "owned by someone else";
    }
    if (old_tmp) {
        ::setenv("TMPDIR", old_tmp->c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

}  // namespace
}  // namespace korvel::host
