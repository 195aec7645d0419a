// The POSIX hand-off endpoint with real peers on a real socket: framing, the bounds, the
// peer-user check, and that idle or slow peers never hold the receiver up.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/handoff_endpoint.hpp"
#include "platform/instance_lock.hpp"
#include "platform/posix/handoff_frame.hpp"
#include "platform/posix/instance_directory.hpp"
#include "platform/posix/unique_fd.hpp"
#include "tests/fixtures/private_runtime_dir.hpp"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace std::chrono_literals;

// class_name is also the name of the socket file (see socket_path). A sender reaches a receiver
// when both are given the same address.
const HandoffAddress kAddress{"com.korvel.platform-sic", "com.korvel.platform-siw"};

// Gives a test its own runtime directory and collects the delivered texts. The tests read texts_
// without a lock while a sender thread runs, which relies on the callback being called inside
// pump(), on the test's own thread.
class HandoffEndpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // private directory.
        ASSERT_TRUE(runtime_.enter("/tmp/korvel-handoff-test-XXXXXX"));
    }
    void TearDown() override { runtime_.leave(); }

    HandoffReceiver open_receiver(HandoffReceiverOptions options = {}) {
        // The callback captures this, so the receiver must not outlive the fixture. ASSERT_TRUE
        // cannot stand here, because it returns without a value and this function has to return a
        // receiver.
        auto receiver = HandoffReceiver::open(
            kAddress, [this](std::string_view text) { texts_.emplace_back(text); }, options);
        EXPECT_TRUE(receiver.has_value()) << receiver.error().message;
        return std::move(*receiver);
    }
    // Where the receiver's socket is expected. Tests that play a peer by hand connect here, past
    // send_handoff and its checks.
    fs::path socket_path() const { return runtime_.path() / kAddress.class_name; }

    korvel::testing::PrivateRuntimeDir runtime_;
    std::vector<std::string> texts_;
};

// Plays the UI loop: waits for the receiver's descriptor, pumps, until done() holds. False
// when the descriptor stays quiet for 10 s.
bool pump_until(HandoffReceiver& receiver, const std::function<bool()>& done) {
    // Fetched once and polled in every round, so the descriptor has to stay the same while the
    // receiver is open.
    auto fd = receiver.loop_descriptor();
    if (!fd) return false;
    // done() is asked before the wait: a condition that already holds returns at once, and the
    // pump that fulfils it needs no further event after it.
    while (!done()) {
        pollfd waiting{*fd, POLLIN, 0};
        // The limit starts anew in each round, so it bounds the quiet time and not the whole wait.
        // A failed poll ends the wait as well.
        if (::poll(&waiting, 1, 10000) != 1) return false;
        receiver.pump();
    }
    return true;
}

// Connects a blocking stream socket; an empty UniqueFd means that nobody accepts connections
// there.
UniqueFd connect_peer(const fs::path& path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy stops one byte short and the address starts zeroed, so the path in sun_path is
    // null-terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return UniqueFd();
    return fd;
}

// The answer byte, -1 when the connection ended without one, -2 while it is still open.
int answer_of(int fd) {
    char answer = 0;
    // MSG_DONTWAIT makes this a probe that returns at once even on a blocking socket. It takes the
    // byte out, so an answer can be seen by one call alone.
    ssize_t got = ::recv(fd, &answer, 1, MSG_DONTWAIT);
    if (got == 1) return answer;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -2;
    return -1;  // ended, or reset because it closed with bytes unread
}

// Sends raw bytes like a peer would and returns the answer byte, -1 when the connection
// ends without one, -2 when it cannot connect.
int raw_peer(const fs::path& path, const std::string& bytes) {
    // The receiver may drop the connection before it has taken everything, as with an oversized
    // frame. The result of the send is therefore ignored, and MSG_NOSIGNAL keeps a closed
    // connection from ending the process with SIGPIPE.
    auto fd = connect_peer(path);
    if (!fd) return -2;
    (void)::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd.get(), SHUT_WR);
    // The writing side is shut by now, which tells the receiver that a short frame stays short,
    // while the reading side is still open for the answer. The recv blocks, so raw_peer has to run
    // beside the thread that pumps the receiver.
    char answer = 0;
    ssize_t got = ::recv(fd.get(), &answer, 1, 0);
    return got == 1 ? answer : -1;
}

// Leaves a socket file that nobody listens on. Closing a bound Unix socket does not remove its
// path, so a later connect finds the file and is refused.
void make_stale_socket(const fs::path& path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(fd.get(), 1), 0);
    // Closed: the file stays behind, as after a crash.
}

TEST(HandoffFrame, CarriesMarkerAndLengthBeforeTheText) {
    // The s suffix keeps the trailing null in the string: 7 + 1 + 15 + 1 + 7 characters and the
    // null make the 32 expected below.
    auto text = "D:\\docs|C:\\Apps\\app.exe|--cloud\0"s;
    auto frame = encode_handoff_frame(kHandoffMarker, text);
    ASSERT_EQ(frame.size(), kHandoffHeaderSize + 32);
    // Two 32-bit fields with the low byte first: 1542 is 0x0606 and gives 06 06 00 00, the length
    // 32 is 0x20 and gives 20 00 00 00.
    EXPECT_EQ(frame.substr(0, 8), "\x06\x06\0\0\x20\0\0\0"s);
    auto header = decode_handoff_header(frame);
    EXPECT_EQ(header.marker, 1542u);
    EXPECT_EQ(header.length, 32u);
    EXPECT_EQ(frame.substr(kHandoffHeaderSize), text);
}

TEST_F(HandoffEndpointTest, SentTextArrivesWholeAndTheSenderReturnsHandled) {
    auto receiver = open_receiver();
    HandoffSendResult result{};
    // The sender waits for an answer that comes out of pump(), so it needs its own thread; sending
    // from here would block the pumping it waits for.
    std::thread sender([&] { result = send_handoff(kAddress, "/w|/bin/app|--cloud\0"s); });
    EXPECT_TRUE(pump_until(receiver, [&] { return !texts_.empty(); }));
    // result is written on the sender's thread, so it is read after the join.
    sender.join();
    EXPECT_EQ(result, HandoffSendResult::Handled);
    ASSERT_EQ(texts_.size(), 1u);
    EXPECT_EQ(texts_[0], "/w|/bin/app|--cloud\0"s);
}

// Answer and delivery are checked apart, because they differ for a complete frame with another
// marker: it is answered with 1 like a hand-off, but its text does not reach the callback.
TEST_F(HandoffEndpointTest, ReceiverAnswersOnlyCompleteFramesAndDeliversOnlyTheMarker) {
    struct Case {
        const char* name;
        std::string bytes;
        int answer;  // -1: the connection ends unanswered
        bool handed_off;
    };
    // The text has 12 bytes with its null. Ten bytes of the frame hold both header fields and two
    // bytes of text; the first five of them end inside the length field.
    std::string header_only = encode_handoff_frame(kHandoffMarker, "/w|/bin/app\0"s).substr(0, 10);
    // The 11 characters in front push the text past the bound, so the length in the header is
    // already too large.
    std::string oversized = encode_handoff_frame(kHandoffMarker, "/w|/bin/app" + std::string(kMaxHandoffLength, 'x'));
    const Case cases[] = {
        {"hand-off", encode_handoff_frame(kHandoffMarker, "/w|/bin/app\0"s), 1, true},
        {"empty text", encode_handoff_frame(kHandoffMarker, ""), 1, true},
        {"another marker", encode_handoff_frame(1543, "/w|/bin/app\0"s), 1, false},
        {"truncated text", header_only, -1, false},
        {"truncated header", header_only.substr(0, 5), -1, false},
        {"longer than the bound", oversized, -1, false},
    };
    // One receiver serves the cases in turn, so a dropped peer must leave it able to serve the
    // next.
    auto receiver = open_receiver();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        texts_.clear();
        // Stands for a peer that is still running; raw_peer itself gives -1, -2 or the answer
        // byte.
        int answer = -3;
        std::thread peer([&] { answer = raw_peer(socket_path(), c.bytes); });
        // The peer ends on its own once answered or dropped; pump until then.
        auto fd = receiver.loop_descriptor();
        ASSERT_TRUE(fd.has_value());
        while (answer == -3) {
            pollfd waiting{*fd, POLLIN, 0};
            // The short limit lets the loop look at answer again even when the descriptor stays
            // quiet after the peer has ended.
            if (::poll(&waiting, 1, 50) == 1) receiver.pump();
        }
        peer.join();
        EXPECT_EQ(answer, c.answer);
        // An empty text counts as delivered: texts_ then holds one empty string and is itself not
        // empty.
        EXPECT_EQ(!texts_.empty(), c.handed_off);
    }
}

TEST_F(HandoffEndpointTest, StuckPeerIsDroppedAfterTheReadTimeout) {
    auto receiver = open_receiver({.read_timeout = 100ms});
    auto peer = connect_peer(socket_path());
    ASSERT_TRUE(peer);
    // Half of the four marker bytes, so the receiver has to wait for more and can neither answer
    // nor refuse the frame by its content.
    ASSERT_EQ(::send(peer.get(), "\x06\x06", 2, 0), 2);  // then nothing, connection kept open
    // pump_until pumps after an event on the descriptor, so the time-out itself has to wake the
    // loop; no byte from the peer will.
    EXPECT_TRUE(pump_until(receiver, [&] { return answer_of(peer.get()) != -2; }));
    EXPECT_EQ(answer_of(peer.get()), -1);  // closed unanswered
    EXPECT_TRUE(texts_.empty());
}

TEST_F(HandoffEndpointTest, IdleAndSlowPeersDoNotHoldUpAnHonestSender) {
    auto receiver = open_receiver({.read_timeout = 500ms});
    // More idle peers than the receiver reads at once, all connected before the sender.
    std::vector<UniqueFd> idle;
    // Pumping between the connects, without waiting, moves peers from the backlog into slots.
    // Otherwise the blocking connect could stop at a full backlog with nobody left to empty it.
    for (int i = 0; i < 20; ++i) {
        idle.push_back(connect_peer(socket_path()));
        ASSERT_TRUE(idle.back()) << i;
        pollfd waiting{*receiver.loop_descriptor(), POLLIN, 0};
        if (::poll(&waiting, 1, 0) == 1) receiver.pump();
    }
    // A slow peer: its header now, its text only after the honest sender was served.
    auto slow = connect_peer(socket_path());
    ASSERT_TRUE(slow);
    std::string slow_frame = encode_handoff_frame(kHandoffMarker, "/slow|/bin/app\0"s);
    // Three bytes do not even complete the marker and no more follow in this test, so the slow
    // text must not show up in texts_.
    ASSERT_EQ(::send(slow.get(), slow_frame.data(), 3, 0), 3);

    HandoffSendResult result{};
    std::thread sender([&] { result = send_handoff(kAddress, "/honest|/bin/app\0"s); });
    // The idle peers keep their slots until their time-out, so the sender may wait in the
    // backlog until they are dropped; the pumps themselves never wait for a peer.
    EXPECT_TRUE(pump_until(receiver, [&] { return !texts_.empty(); }));
    sender.join();
    EXPECT_EQ(result, HandoffSendResult::Handled);
    ASSERT_EQ(texts_.size(), 1u);
    EXPECT_EQ(texts_[0], "/honest|/bin/app\0"s);
    // Both negative results are fine here: -1 for a peer already dropped, -2 for one still open.
    // An answer byte would be 1.
    for (auto& fd : idle) EXPECT_LT(answer_of(fd.get()), 0) << "an idle peer was answered";
}

TEST_F(HandoffEndpointTest, ConnectorsThatSendNothingMakeRoomForAnHonestSender) {
    // Idle peers would hold their slots for a minute: only making room gets the sender in.
    auto receiver = open_receiver({.read_timeout = 60s});
    // Well above the 32 connections that slots and backlog hold together, so new idle peers keep
    // coming while room is made for the sender.
    constexpr int kIdle = 200;
    // The flood thread counts and this thread reads along, hence the atomics. The vector idle has
    // no such protection and belongs to the flood thread until it is joined.
    std::atomic<int> connected{0};
    std::atomic<bool> stop{false};
    std::vector<UniqueFd> idle;
    // Same-user connectors that connect, send nothing and keep the connection, as fast as
    // the backlog takes them.
    std::thread flood([&] {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_path().c_str(), sizeof(address.sun_path) - 1);
        while (!stop && connected < kIdle) {
            // With SOCK_NONBLOCK a connect to a full backlog fails at once instead of waiting, so
            // the thread gets back to its check of stop and can be joined.
            UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
                idle.push_back(std::move(fd));
                ++connected;
            } else {
                // The failed socket is closed at the end of this round, and the next round tries
                // with a new one after a short pause.
                std::this_thread::sleep_for(1ms);
            }
        }
    });
    // Unlike pump_until, this has a limit for the whole wait. It wakes at least every 100 ms,
    // because go_on depends on other threads whose progress need not show on the descriptor.
    const auto pump_while = [&](const std::function<bool()>& go_on, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (go_on() && std::chrono::steady_clock::now() < end) {
            pollfd waiting{*receiver.loop_descriptor(), POLLIN, 0};
            if (::poll(&waiting, 1, 100) == 1) receiver.pump();
        }
    };
    // The slots and the backlog (16 each) full of idle peers before the honest sender comes.
    pump_while([&] { return connected < 32; }, 30s);
    EXPECT_GE(connected.load(), 32);

    // Tells this thread that send_handoff has returned, which a join could find out only by
    // blocking.
    std::atomic<bool> sent{false};
    HandoffSendResult result{};
    std::thread sender([&] {
        result = send_handoff(kAddress, "/honest|/bin/app\0"s);
        sent = true;
    });
    // A generous bound, far below the idle peers' time-out.
    pump_while([&] { return texts_.empty() || !sent; }, 20s);
    // The flood thread has to be over before idle is read below, since its push_back may move the
    // elements.
    stop = true;
    flood.join();
    if (!sent) receiver.close();  // lets the sender return, so the test can end
    sender.join();
    ASSERT_EQ(texts_.size(), 1u) << "the honest sender did not get through past " << connected << " idle peers";
    EXPECT_EQ(texts_[0], "/honest|/bin/app\0"s);
    EXPECT_EQ(result, HandoffSendResult::Handled);
    for (auto& fd : idle) EXPECT_LT(answer_of(fd.get()), 0) << "an idle peer was answered";
}

TEST_F(HandoffEndpointTest, FrameSentByteByByteArrivesOverManyPumps) {
    auto receiver = open_receiver();
    auto peer = connect_peer(socket_path());
    ASSERT_TRUE(peer);
    std::string frame = encode_handoff_frame(kHandoffMarker, "/w|/bin/app\0"s);
    for (char byte : frame) {
        ASSERT_EQ(::send(peer.get(), &byte, 1, 0), 1);
        // Each pump takes what is there and returns; the text is not delivered before its end.
        pollfd waiting{*receiver.loop_descriptor(), POLLIN, 0};
        // Every byte has to make the descriptor readable by itself; a receiver that waited for a
        // whole frame inside pump() would block here, as the rest is sent afterwards.
        ASSERT_EQ(::poll(&waiting, 1, 10000), 1);
        receiver.pump();
        if (texts_.empty()) {
            // No text yet means that the frame is not complete, so the connection must be open and
            // still without an answer.
            EXPECT_EQ(answer_of(peer.get()), -2);
        }
    }
    // Covers a receiver that is a pump behind the last byte, and returns at once when the text is
    // already there.
    EXPECT_TRUE(pump_until(receiver, [&] { return !texts_.empty(); }));
    EXPECT_EQ(texts_, std::vector<std::string>{"/w|/bin/app\0"s});
    // answer_of does not wait, so the poll has to see the answer arrive first; a probe made too
    // early would give -2.
    pollfd answered{peer.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&answered, 1, 10000), 1);
    EXPECT_EQ(answer_of(peer.get()), kHandoffHandled);
}

TEST_F(HandoffEndpointTest, TextOverTheBoundIsRefusedWithoutBeingSent) {
    auto receiver = open_receiver();
    struct Case {
        std::size_t size;
        HandoffSendResult result;
    };
    // Only the refusal is checked here without a pumping receiver; a sent text would wait.
    const Case cases[] = {
        {kMaxHandoffLength + 1, HandoffSendResult::Refused},
        {16 * kMaxHandoffLength, HandoffSendResult::Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // This runs on the test's own thread with nobody pumping. A call that sent the text would
        // wait for its answer, so coming back at all is part of what is checked.
        EXPECT_EQ(send_handoff(kAddress, std::string(c.size, 'x')), c.result);
    }
    // Nobody connected meanwhile.
    receiver.pump();
    pollfd waiting{*receiver.loop_descriptor(), POLLIN, 0};
    EXPECT_EQ(::poll(&waiting, 1, 0), 0);

    // A text of exactly the bound is still handed over.
    HandoffSendResult result{};
    // The bound is inclusive: kMaxHandoffLength bytes go through, one more was refused above.
    std::thread sender([&] { result = send_handoff(kAddress, std::string(kMaxHandoffLength, 'y')); });
    EXPECT_TRUE(pump_until(receiver, [&] { return !texts_.empty(); }));
    sender.join();
    EXPECT_EQ(result, HandoffSendResult::Handled);
    // at(0) throws when no text has arrived, where an index would read past the end.
    EXPECT_EQ(texts_.at(0).size(), kMaxHandoffLength);
}

// A sender can find nobody in three ways, and the result is the same: no socket file yet, a file
// without a listener, and a receiver that was closed.
TEST_F(HandoffEndpointTest, NoReceiverAfterCloseAndForAStaleSocketFile) {
    EXPECT_EQ(send_handoff(kAddress, "x"), HandoffSendResult::NoReceiver);
    make_stale_socket(socket_path());
    ASSERT_TRUE(fs::exists(socket_path()));
    // The file exists this time, so the result has to come from the refused connect and not from a
    // missing path.
    EXPECT_EQ(send_handoff(kAddress, "x"), HandoffSendResult::NoReceiver);

    auto receiver = open_receiver();  // takes the stale file over
    HandoffSendResult result{};
    std::thread sender([&] { result = send_handoff(kAddress, "/w|/bin/app\0"s); });
    EXPECT_TRUE(pump_until(receiver, [&] { return !texts_.empty(); }));
    sender.join();
    EXPECT_EQ(result, HandoffSendResult::Handled);

    // Closing also removes the socket file, so a closed receiver does not leave a stale one for
    // the next start.
    receiver.close();
    EXPECT_FALSE(fs::exists(socket_path()));
    EXPECT_EQ(send_handoff(kAddress, "x"), HandoffSendResult::NoReceiver);
}

TEST_F(HandoffEndpointTest, ClosingTheReceiverEndsItsWaitingPeersUnanswered) {
    auto receiver = open_receiver();
    auto peer = connect_peer(socket_path());
    ASSERT_TRUE(peer);
    // One byte of a header keeps the peer in the middle of its frame, with an answer still
    // outstanding.
    ASSERT_EQ(::send(peer.get(), "\x06", 1, 0), 1);
    pollfd waiting{*receiver.loop_descriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 10000), 1);
    // Takes the peer in, so that close() meets a connection the receiver already knows and not
    // just an entry in the backlog.
    receiver.pump();
    receiver.close();
    // The end of a connection makes the peer's socket readable, so this waits for the close itself
    // and needs no fixed pause.
    pollfd ended{peer.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&ended, 1, 10000), 1);
    EXPECT_EQ(answer_of(peer.get()), -1);
}

TEST_F(HandoffEndpointTest, HandoffFromAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    // The other user must be able to reach the socket for the check to matter.
    fs::permissions(runtime_.path(), fs::perms::all);
    // Directory and socket file are both opened to everyone, so file permissions cannot be what
    // stops the peer; the receiver has to look at its user.
    auto receiver = open_receiver();
    fs::permissions(socket_path(), fs::perms::all);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit in all its branches, so the fixture's clean-up and gtest's
    // own reporting do not run a second time in the copy.
    if (child == 0) {
        // The group goes first, because a process that has given up root may no longer change it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        // The exit code carries the outcome to the parent: 0 for a connection ended unanswered, 21
        // for the answer 1, 18 when it could not connect (20 - 2), and 10 when the change of user
        // failed.
        int answer = raw_peer(socket_path(), encode_handoff_frame(kHandoffMarker, "/w|/bin/app\0"s));
        ::_exit(answer == -1 ? 0 : 20 + answer);
    }
    int status = 0;
    // The child ends once it is dropped; pump until then.
    auto fd = *receiver.loop_descriptor();
    // WNOHANG keeps this loop pumping. A blocking wait would stop the receiver while the child
    // waits for it to end the connection.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 50) == 1) receiver.pump();
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's peer was answered or could not connect";
    EXPECT_TRUE(texts_.empty());
}

TEST_F(HandoffEndpointTest, InstanceLockIsHeldUntilReleased) {
    auto first = InstanceLock::acquire("com.korvel.platform-sim");
    ASSERT_TRUE(first.has_value()) << first.error().message;
    EXPECT_EQ(first->state(), InstanceLock::State::Owned);
    EXPECT_TRUE(fs::exists(runtime_.path() / "com.korvel.platform-sim"));
    {
        // A lock held elsewhere is a successful call with another state, not an error, so a caller
        // has to look at state(). This holds within one process too.
        auto second = InstanceLock::acquire("com.korvel.platform-sim");
        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(second->state(), InstanceLock::State::HeldElsewhere);
    }
    // The second object is already destroyed and the first still owned the lock, so the third
    // attempt succeeds through this release.
    first->release();
    auto third = InstanceLock::acquire("com.korvel.platform-sim");
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(third->state(), InstanceLock::State::Owned);
}

// Sets or unsets environment variables for one scope, and puts the old values back.
class ScopedEnv {
public:
    ScopedEnv& set(const char* name, const std::optional<std::string>& value) {
        // Just the first set of a name saves its value. Saving again, as in a loop that sets HOME
        // for each case, would store the test's own value as the old one.
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name);
            // The text is copied, because the pointer from getenv may not stay valid after the
            // setenv below.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
        return *this;
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    // Values from before the first set. nullopt means the variable did not exist, which differs
    // from an empty value and is restored by unsetting it.
    std::map<std::string, std::optional<std::string>> saved_;
};

// Permission bits of the entry itself: lstat does not follow a link, and the mask drops the file
// type but keeps the sticky and set-id bits. A failure gives 0, which no comparison with 0700
// accepts.
mode_t mode_of(const fs::path& path) {
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

TEST_F(HandoffEndpointTest, FallbackDirectoryIsInTheUsersCacheDirectory) {
    ScopedEnv env;
    // TMPDIR names a usable directory on purpose. The temp fallback would work there, and the last
    // check of the loop shows that it was not taken.
    env.set("XDG_RUNTIME_DIR", std::nullopt).set("TMPDIR", runtime_.path().string());
    struct Case {
        const char* name;
        std::optional<std::string> cache_home;
        std::optional<std::string> home;
        fs::path expected;
    };
    const fs::path root = runtime_.path();
    // The third case has a relative XDG_CACHE_HOME, which is passed over for HOME. It expects the
    // same path as the second case and finds that directory already made.
    const Case cases[] = {
        {"XDG_CACHE_HOME", (root / "cache").string(), std::nullopt, root / "cache" / "korvel-runtime"},
        {"HOME", std::nullopt, (root / "home").string(), root / "home" / ".cache" / "korvel-runtime"},
        {"XDG_CACHE_HOME not absolute", "cache", (root / "home").string(), root / "home" / ".cache" / "korvel-runtime"},
    };
    // Just home exists; the cache directories below the root are missing and have to be made along
    // with korvel-runtime.
    ASSERT_TRUE(fs::create_directory(root / "home"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env.set("XDG_CACHE_HOME", c.cache_home).set("HOME", c.home);
        // With a mask of 0 the new directories get exactly the mode the code asks for. A usual
        // mask such as 077 would turn a careless 0777 into 0700 and hide it.
        const mode_t old_mask = ::umask(0);
        auto dir = instance_directory();
        ::umask(old_mask);
        ASSERT_TRUE(dir.has_value()) << dir.error().message;
        EXPECT_EQ(*dir, c.expected);
        EXPECT_EQ(mode_of(*dir), 0700u);
        EXPECT_EQ(mode_of(dir->parent_path()), 0700u) << "a cache directory it made";
        EXPECT_FALSE(fs::exists(root / ("korvel-runtime-" + std::to_string(::geteuid()))));
    }
}

TEST_F(HandoffEndpointTest, CacheDirectoryThatIsNotPrivateGivesWayToTheTempDir) {
    const fs::path root = runtime_.path();
    const fs::path cache = root / "cache";
    // The name in the temp dir carries the effective user id, for example korvel-runtime-1000,
    // because users share that place.
    const fs::path temp_fallback = root / "tmp" / ("korvel-runtime-" + std::to_string(::geteuid()));
    ScopedEnv env;
    env.set("XDG_RUNTIME_DIR", std::nullopt).set("TMPDIR", (root / "tmp").string()).set("XDG_CACHE_HOME", cache.string());
    ASSERT_TRUE(fs::create_directory(root / "tmp"));
    ASSERT_TRUE(fs::create_directory(root / "elsewhere"));
    ::chmod((root / "elsewhere").c_str(), 0700);
    struct Case {
        const char* name;
        std::function<void()> make;
        bool needs_root;
    };
    // Each entry spoils one thing in a cache directory that is otherwise private, so a wrong
    // result points to the one property that was not checked.
    const Case cases[] = {
        {"writable by others", [&] { fs::create_directory(cache / "korvel-runtime"); ::chmod((cache / "korvel-runtime").c_str(), 0777); }, false},
        {"readable by others", [&] { fs::create_directory(cache / "korvel-runtime"); ::chmod((cache / "korvel-runtime").c_str(), 0755); }, false},
        {"a link to a private directory", [&] { fs::create_directory_symlink(root / "elsewhere", cache / "korvel-runtime"); }, false},
        {"a file", [&] { std::ofstream(cache / "korvel-runtime") << "x"; }, false},
        {"owned by another user", [&] { fs::create_directory(cache / "korvel-runtime"); ::chmod((cache / "korvel-runtime").c_str(), 0700);
                                         (void)::chown((cache / "korvel-runtime").c_str(), 65534, 65534); }, true},
        {"a cache others may write to", [&] { ::chmod(cache.c_str(), 0777); }, false},
        {"a cache of another user", [&] { (void)::chown(cache.c_str(), 65534, 65534); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && ::geteuid() != 0) {
            std::printf("skipped \"%s\": needs root to hand a directory to another user\n", c.name);
            continue;
        }
        // The cases leave modes, links and owners behind, so the cache is built anew for each.
        // remove_all deletes a link and not its target, which keeps elsewhere for the case that
        // uses it.
        fs::remove_all(cache);
        ASSERT_TRUE(fs::create_directory(cache));
        ::chmod(cache.c_str(), 0700);
        c.make();
        auto dir = instance_directory();
        // A cache directory that is turned down is not an error while the temp dir can serve. The
        // first case makes the fallback there and later ones find it in place.
        ASSERT_TRUE(dir.has_value()) << dir.error().message;
        EXPECT_EQ(*dir, temp_fallback);
    }
}

TEST_F(HandoffEndpointTest, TempFallbackIsRefusedUnlessPrivateToTheUser) {
    // The cache directory is unusable here (a file), so only the temp dir is left.
    std::ofstream(runtime_.path() / "not-a-directory") << "x";
    ScopedEnv env;
    env.set("XDG_RUNTIME_DIR", std::nullopt)
        .set("TMPDIR", runtime_.path().string())
        .set("XDG_CACHE_HOME", (runtime_.path() / "not-a-directory").string());
    fs::path fallback = runtime_.path() / ("korvel-runtime-" + std::to_string(::geteuid()));

    // The first call has to make the directory; the later calls judge the same one after its mode
    // or owner has been changed.
    auto created = instance_directory();
    ASSERT_TRUE(created.has_value()) << created.error().message;
    EXPECT_EQ(*created, fallback);
    EXPECT_EQ(fs::status(fallback).permissions(), fs::perms::owner_all);

    ::chmod(fallback.c_str(), 0777);
    EXPECT_FALSE(instance_directory().has_value()) << "writable by others";
    // The lock does not depend on the directory: without one it takes an abstract name.
    auto lock = InstanceLock::acquire("com.korvel.platform-sim-" + std::to_string(::getpid()));
    ASSERT_TRUE(lock.has_value()) << lock.error().message;
    EXPECT_EQ(lock->state(), InstanceLock::State::Owned);
    ::chmod(fallback.c_str(), 0700);
    // The mode is back at 0700, so the owner is the one thing left to object to. Giving a
    // directory away takes root, hence the condition.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(fallback.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(instance_directory().has_value()) << "owned by someone else";
    }
}

// Another local user takes the old temp-dir name first, as a directory anyone may write to
// or as a link: this user's instances still find each other through the cache directory.
TEST_F(HandoffEndpointTest, AnotherUsersTrapInTheTempDirLeavesTheHandoffWorking) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user (nobody)";
    const fs::path root = runtime_.path();
    ::chmod(root.c_str(), 0755);
    // The root has just been opened to 0755, since the other user must be able to walk through it
    // to reach the shared directory.
    const fs::path shared_tmp = root / "tmp";
    ASSERT_TRUE(fs::create_directory(shared_tmp));
    ::chmod(shared_tmp.c_str(), 01777);  // as /tmp
    ASSERT_TRUE(fs::create_directory(root / "home"));
    ::chmod((root / "home").c_str(), 0700);
    // Exactly the name this user's temp fallback would have, here taken by somebody else
    // beforehand.
    const fs::path trap = shared_tmp / ("korvel-runtime-" + std::to_string(::geteuid()));

    for (const bool as_link : {false, true}) {
        SCOPED_TRACE(as_link ? "a link" : "a 0777 directory");
        // Clears the previous round. If the trap is a link, this removes the link alone, so its
        // target needs its own call.
        fs::remove_all(trap);
        fs::remove_all(shared_tmp / "theirs");
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
            if (as_link) {
                // Each step that can fail has its own exit code from 10 to 14, which tells them
                // apart in the child's status.
                if (::mkdir((shared_tmp / "theirs").c_str(), 0777) != 0) ::_exit(11);
                ::_exit(::symlink((shared_tmp / "theirs").c_str(), trap.c_str()) == 0 ? 0 : 12);
            }
            // The mode given to mkdir is narrowed by the umask, so a chmod follows to make the
            // directory writable for everyone.
            if (::mkdir(trap.c_str(), 0777) != 0) ::_exit(13);
            ::_exit(::chmod(trap.c_str(), 0777) == 0 ? 0 : 14);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user could not lay the trap";

        ScopedEnv env;
        // With both XDG variables unset, the cache directory below HOME is the private choice,
        // while TMPDIR leads straight to the trap.
        env.set("XDG_RUNTIME_DIR", std::nullopt)
            .set("XDG_CACHE_HOME", std::nullopt)
            .set("TMPDIR", shared_tmp.string())
            .set("HOME", (root / "home").string());
        auto first = InstanceLock::acquire("com.korvel.platform-sim");
        ASSERT_TRUE(first.has_value()) << first.error().message;
        EXPECT_EQ(first->state(), InstanceLock::State::Owned);
        // HeldElsewhere shows that two separate calls arrived at the same lock; had they settled
        // on different places, both would own one.
        auto second = InstanceLock::acquire("com.korvel.platform-sim");
        ASSERT_TRUE(second.has_value()) << second.error().message;
        EXPECT_EQ(second->state(), InstanceLock::State::HeldElsewhere);

        // The loop runs twice within one test, so the text of the first round has to go.
        texts_.clear();
        auto receiver = HandoffReceiver::open(kAddress, [this](std::string_view text) { texts_.emplace_back(text); }, {});
        ASSERT_TRUE(receiver.has_value()) << receiver.error().message;
        HandoffSendResult result{};
        std::thread sender([&] { result = send_handoff(kAddress, "/w|/bin/app\0"s); });
        EXPECT_TRUE(pump_until(*receiver, [&] { return !texts_.empty(); }));
        sender.join();
        EXPECT_EQ(result, HandoffSendResult::Handled);
        EXPECT_EQ(texts_, std::vector<std::string>{"/w|/bin/app\0"s});
        // Nothing of ours went into the other user's places.
        EXPECT_TRUE(fs::is_empty(as_link ? shared_tmp / "theirs" : trap));
    }
}

// No private place at all: the cache directory is unusable and the temp-dir name is a
// trap (here: a directory anyone may write to).
void leave_no_private_directory(ScopedEnv& env, const fs::path& root) {
    // A plain file in the place of the cache directory: nothing can be created below it, whoever
    // the user is, so this works for root too.
    std::ofstream(root / "not-a-directory") << "x";
    const fs::path trap = root / ("korvel-runtime-" + std::to_string(::geteuid()));
    // The mode is set in a second step because the umask would take bits away from a directory
    // just created.
    fs::create_directory(trap);
    ::chmod(trap.c_str(), 0777);
    env.set("XDG_RUNTIME_DIR", std::nullopt)
        .set("TMPDIR", root.string())
        .set("XDG_CACHE_HOME", (root / "not-a-directory").string());
}

// Names of this test process alone: abstract names are shared by every process on the host.
HandoffAddress own_address() {
    // For the process id 1234 the class name becomes com.korvel.platform-sic-1234. The id stays
    // the same during a test, so repeated calls give the same address.
    const std::string suffix = "-" + std::to_string(::getpid());
    return {kAddress.class_name + suffix, kAddress.window_title + suffix};
}

TEST_F(HandoffEndpointTest, WithoutAnyPrivateDirectoryOneInstanceStillReceivesTheHandoff) {
    ScopedEnv env;
    leave_no_private_directory(env, runtime_.path());
    // Makes sure of the starting point: with a usable directory the rest would pass without
    // touching an abstract name.
    ASSERT_FALSE(instance_directory().has_value());
    const std::string lock_name = "com.korvel.platform-sim-" + std::to_string(::getpid());
    const HandoffAddress address = own_address();

    auto first = InstanceLock::acquire(lock_name);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    EXPECT_EQ(first->state(), InstanceLock::State::Owned);
    {
        // The abstract name has to exclude a second owner just as the lock file does.
        auto second = InstanceLock::acquire(lock_name);
        ASSERT_TRUE(second.has_value()) << second.error().message;
        EXPECT_EQ(second->state(), InstanceLock::State::HeldElsewhere);
    }

    auto receiver = HandoffReceiver::open(address, [this](std::string_view text) { texts_.emplace_back(text); }, {});
    ASSERT_TRUE(receiver.has_value()) << receiver.error().message;
    HandoffSendResult result{};
    std::thread sender([&] { result = send_handoff(address, "/w|/bin/app|--cloud\0"s); });
    EXPECT_TRUE(pump_until(*receiver, [&] { return !texts_.empty(); }));
    sender.join();
    EXPECT_EQ(result, HandoffSendResult::Handled);
    EXPECT_EQ(texts_, std::vector<std::string>{"/w|/bin/app|--cloud\0"s});

    // An abstract name has no file that could stay behind; it is free again once its socket is
    // closed, and a sender then finds nobody.
    receiver->close();
    EXPECT_EQ(send_handoff(address, "x"), HandoffSendResult::NoReceiver);
    first->release();
    auto third = InstanceLock::acquire(lock_name);
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(third->state(), InstanceLock::State::Owned);
}

// Any user may bind any abstract name: one that another user holds gets no hand-off text,
// and this user's receiver does not open on it.
TEST_F(HandoffEndpointTest, AbstractNameHeldByAnotherUserGetsNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user (nobody)";
    ScopedEnv env;
    leave_no_private_directory(env, runtime_.path());
    const HandoffAddress address = own_address();
    const auto name = abstract_socket_name(address.class_name);  // this user's name, made before the fork

    // The child reports through this pipe that it is listening. Without the wait, the parent could
    // open the name first and the child's bind would fail.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(30);  // never outlives a test that went wrong
        ::close(ready[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // The length belongs to an abstract name: each byte within it counts, nulls included.
        // Passing the size of the whole structure would bind a different name.
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&name.address), name.length) != 0) ::_exit(11);
        if (::listen(listener, 4) != 0) ::_exit(12);
        (void)::write(ready[1], "r", 1);
        // Waits for the sender's connection. The expected course is a connect followed by an end
        // without data, so the sender must judge the listener's user before it writes.
        int peer = ::accept(listener, nullptr, nullptr);
        if (peer < 0) ::_exit(13);
        char byte = 0;
        ::_exit(::recv(peer, &byte, 1, 0) == 0 ? 0 : 20);  // 0: the sender left without a byte
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its own writing end. If the child exits early, the read therefore
    // returns 0 and the test fails here instead of hanging.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the other user could not take the name";
    ::close(ready[0]);

    // The name is taken, so opening has to fail rather than yield a receiver that no sender could
    // reach.
    EXPECT_FALSE(HandoffReceiver::open(address, [](std::string_view) {}, {}).has_value());
    // A listener of another user counts as no receiver at all, the same result as for a name that
    // nobody holds.
    EXPECT_EQ(send_handoff(address, "/w|/bin/app\0"s), HandoffSendResult::NoReceiver);
    int status = 0;
    // Can block without a pump: the child ends when the sender's connection does, or through its
    // alarm after 30 seconds.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's listener got bytes of the hand-off";
}

}  // namespace
}  // namespace korvel::platform
