/*
 * Checks that the probe passes on the page address only when the healthy answer comes from the
 * shell's own backend. FixtureBackend plays that backend as a child of this process.
 * ForeignHealthServer gives the same answer from another user's process or from one outside this
 * process's tree; there check_backend_health accepts, is_own_backend_listening refuses, and
 * probe_backend must end without calling back.
 */
#include "backend/readiness_probe.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "platform/process.hpp"
#include "tests/backend/fixture_backend.hpp"

namespace korvel_desktop {
namespace {

using namespace std::chrono_literals;
using korvel::testing::FixtureBackend;

const std::string kHealthy =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 15\r\n\r\n{\"status\":\"ok\"}";

TEST(ReadinessProbeTest, navigates_once_when_the_backend_becomes_healthy) {
    // The two delays let early attempts meet a closed port and later ones an unhealthy answer; 100
    // attempts with pauses of 20 ms, about 2 s, leave ample time after that.
    FixtureBackend backend("ok", {{"KORVEL_TEST_HEALTHY_AFTER_MS", "300"}, {"KORVEL_TEST_LISTEN_AFTER_MS", "100"}});
    std::vector<std::string> navigations;
    bool found = probe_backend(backend.port(), [&](const std::string& address) { navigations.push_back(address); },
                               ProbeSchedule{.attempts = 100, .pause = 20ms});
    EXPECT_TRUE(found);
    EXPECT_EQ(navigations, std::vector<std::string>{"http://127.0.0.1:" + std::to_string(backend.port()) + "/"});
    EXPECT_TRUE(is_own_backend_listening(backend.port()));
}

TEST(ReadinessProbeTest, a_backend_that_never_becomes_healthy_is_given_up_after_the_last_attempt) {
    FixtureBackend backend("never");
    // Without this wait the five short attempts could all meet a closed port and never see an
    // unhealthy answer.
    ASSERT_TRUE(backend.wait_until_listening());
    int navigations = 0;
    bool found = probe_backend(backend.port(), [&](const std::string&) { ++navigations; },
                               ProbeSchedule{.attempts = 5, .pause = 10ms});
    EXPECT_FALSE(found);
    EXPECT_EQ(navigations, 0);
}

// A healthy server that is not our backend: a forked process of this test that first
// becomes another user, or that leaves this process's tree (its parent ends at once, so it
// is adopted elsewhere). Between fork and exit it makes only system calls.
class ForeignHealthServer {
public:
    enum class Who { AnotherUser, OutsideOurTree };
    static constexpr uid_t kNobody = 65534;

    explicit ForeignHealthServer(Who who) : who_(who), port_(korvel::testing::free_port()) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            // The first child leaves and its own child goes on as the server, so the pid from the
            // outer fork is not the server's; the server sends its own through the pipe.
            if (who == Who::OutsideOurTree && fork() != 0) _exit(0);
            // The group must change first: once the user is no longer root, setgid is refused.
            if (who == Who::AnotherUser && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(1);
            serve(ready[1]);
        }
        // With this copy of the write end open, the read below would block for ever if the server
        // failed before writing. Closed, it returns 0 and server_ stays -1.
        close(ready[1]);
        pid_t server = -1;
        if (read(ready[0], &server, sizeof server) == sizeof server) server_ = server;
        close(ready[0]);
        // Reaps the first child. The server is then no child of this process, which is why the
        // destructor waits only in the other case.
        if (who == Who::OutsideOurTree) waitpid(pid, nullptr, 0);
    }
    ~ForeignHealthServer() {
        if (server_ <= 0) return;
        kill(server_, SIGKILL);
        if (who_ == Who::AnotherUser) waitpid(server_, nullptr, 0);
    }
    bool running() const { return server_ > 0; }
    std::uint16_t port() const { return port_; }

private:
    [[noreturn]] void serve(int ready) {
        // Made after the user change, so that the socket is that user's.
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 8) != 0)
            _exit(1);
        pid_t self = getpid();
        // Sent only after listen, so a test may connect as soon as the constructor returns.
        if (write(ready, &self, sizeof self) != sizeof self) _exit(1);
        close(ready);
        for (;;) {
            int fd = accept(listener, nullptr, nullptr);
            if (fd < 0) continue;
            char request[256];
            (void)!recv(fd, request, sizeof request, 0);  // the 64-byte request comes in one piece on the loopback
            (void)!send(fd, kHealthy.data(), kHealthy.size(), MSG_NOSIGNAL);
            close(fd);
        }
    }

    Who who_;
    std::uint16_t port_;
    // Stays -1 until the server has reported. It must be tested before use, because kill with pid
    // -1 signals every process the caller may signal.
    pid_t server_ = -1;
};

void expect_refused(const ForeignHealthServer& server) {
    // Comes first to show that the refusals below are about whose server it is, not about its
    // answer.
    EXPECT_TRUE(check_backend_health(server.port())) << "its answer itself is healthy";
    EXPECT_FALSE(is_own_backend_listening(server.port()));
    int navigations = 0;
    EXPECT_FALSE(probe_backend(server.port(), [&](const std::string&) { ++navigations; },
                               ProbeSchedule{.attempts = 3, .pause = 10ms}));
    EXPECT_EQ(navigations, 0);
}

TEST(ReadinessProbeTest, a_healthy_answer_from_another_users_server_is_refused) {
    if (geteuid() != 0) GTEST_SKIP() << "changing the user id needs root";
    ForeignHealthServer server(ForeignHealthServer::Who::AnotherUser);
    // Even root can lack the right to change users, as in a container with reduced capabilities;
    // the child then exits before it reports.
    if (!server.running()) GTEST_SKIP() << "this process cannot become user " << ForeignHealthServer::kNobody;
    expect_refused(server);
}

TEST(ReadinessProbeTest, a_healthy_answer_from_a_server_outside_the_shells_tree_is_refused) {
    ForeignHealthServer server(ForeignHealthServer::Who::OutsideOurTree);
    ASSERT_TRUE(server.running());
    expect_refused(server);
}

}  // namespace
}  // namespace korvel_desktop
