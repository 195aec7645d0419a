/*
 * Runs the single-instance service against real locks and local sockets in a private runtime
 * directory. The first start takes the lock and watches a socket; a second one finds the lock
 * held, sends its working directory and arguments there, and ends its process. Tests turn the main
 * loop by hand through dispatch_once, so a message is handled only when they ask for it. Other
 * cases cover a held lock without a listener, a leftover socket file, and an exit.
 */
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

#include "tests/fixtures/private_runtime_dir.hpp"
#include "tests/support/headless_window_system.hpp"
#include "host/handoff_message.hpp"
#include "host/services.hpp"
#include "host/single_instance_names.hpp"
#include "host/window_system.hpp"
#include "platform/handoff_endpoint.hpp"
#include "platform/instance_lock.hpp"
#include "platform/process_args.hpp"

namespace korvel::host {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace std::chrono_literals;

// One turn of the main loop: waits until the watched descriptor is readable, then runs its
// callback.
bool dispatch_once(korvel::testing::HeadlessWindowSystem& ws, std::chrono::milliseconds timeout = 10s) {
    pollfd waiting{ws.watched_fd, POLLIN, 0};
    // A timeout, an error, or a descriptor of -1, which poll ignores, gives false, so a lost
    // message fails the test after ten seconds by default instead of hanging it.
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) != 1) return false;
    ws.callback();
    return true;
}

struct Received {
    std::vector<std::string> args;
    std::string cwd;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Keeps the lock and socket apart from those of a running application with the same
        // identifier.
        ASSERT_TRUE(runtime_.enter("/tmp/korvel-si-test-XXXXXX"));
        config_.settings.identifier = "com.korvel.platform";
    }
    void TearDown() override { runtime_.leave(); }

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
    fs::path socket_path() const { return runtime_.path() / "com.korvel.platform-sic"; }
    // Must agree with the names the service derives from the identifier set in SetUp; the first is
    // also the socket's file name.
    const platform::HandoffAddress address_{"com.korvel.platform-sic", "com.korvel.platform-siw"};

    korvel::testing::PrivateRuntimeDir runtime_;
    EmbeddedConfig config_;
    std::vector<Received> received_;
};

void make_stale_socket(const fs::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the structure was zeroed, so the path
    // stays terminated.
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

    fs::path child_cwd = runtime_.path() / "work dir";
    fs::create_directory(child_cwd);
    // The child plays the second start. Setup should end it with 0 from within, once the parent
    // has dispatched the message; code 3 means it became a listening instance itself, code 4 that
    // it returned without watching a socket. _exit keeps the copied process from running the test
    // program's own exit handlers.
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
    while (received_.empty()) ASSERT_TRUE(dispatch_once(ws));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].cwd, child_cwd.native());
    // The fork copied this process, so the child's arguments equal the parent's.
    EXPECT_EQ(received_[0].args, platform::process_arguments());
}

TEST_F(SingleInstanceTest, HeldLockWithoutAListenerMakesAnOrdinaryInstance) {
    // Takes the lock without opening a socket, so the service finds it held but reaches nobody.
    auto other = platform::InstanceLock::acquire("com.korvel.platform-sim");
    ASSERT_TRUE(other.has_value());
    ASSERT_EQ(other->state(), platform::InstanceLock::State::Owned);
    korvel::testing::HeadlessWindowSystem ws;
    auto service = make_service();
    set_up(*service, ws);  // returns instead of ending the process
    EXPECT_EQ(ws.watched_fd, -1);
    EXPECT_FALSE(fs::exists(socket_path()));
}

TEST_F(SingleInstanceTest, StaleSocketFileDoesNotStopANewFirstInstance) {
    make_stale_socket(socket_path());
    ASSERT_TRUE(fs::exists(socket_path()));
    ASSERT_EQ(platform::send_handoff(address_, "x"), platform::HandoffSendResult::NoReceiver);  // nobody listens on it

    korvel::testing::HeadlessWindowSystem ws;
    auto service = make_service();
    set_up(*service, ws);
    ASSERT_GE(ws.watched_fd, 0);
    // The send waits for the receiver's answer, which comes from a turn of the loop on this
    // thread, so it needs a thread of its own.
    std::thread sender([&] {
        // The directory, a bar, then the argument ended by a zero byte, which the s suffix keeps
        // in the string. That final zero adds no empty argument.
        EXPECT_EQ(platform::send_handoff(address_, "/w|/bin/app\0"s), platform::HandoffSendResult::Handled);
    });
    while (received_.empty()) ASSERT_TRUE(dispatch_once(ws));
    sender.join();
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].args, std::vector<std::string>{"/bin/app"});
}

TEST_F(SingleInstanceTest, ExitReleasesTheLockAndRemovesTheSocket) {
    korvel::testing::HeadlessWindowSystem ws;
    auto service = make_service();
    set_up(*service, ws);
    ASSERT_TRUE(fs::exists(socket_path()));
    EXPECT_EQ(platform::InstanceLock::acquire("com.korvel.platform-sim")->state(),
              platform::InstanceLock::State::HeldElsewhere);

    HostApp app;
    // This service object is still alive when the next one starts, so the event itself, not the
    // destructor, has to give up lock and socket.
    service->on_event(app, RunEvent{RunEventKind::Exit});
    EXPECT_FALSE(fs::exists(socket_path()));
    EXPECT_EQ(platform::send_handoff(address_, "x"), platform::HandoffSendResult::NoReceiver);
    // A start from now on is a first instance.
    korvel::testing::HeadlessWindowSystem next_ws;
    auto next = make_service();
    set_up(*next, next_ws);
    EXPECT_GE(next_ws.watched_fd, 0);
    EXPECT_TRUE(fs::exists(socket_path()));
}

}  // namespace
}  // namespace korvel::host
