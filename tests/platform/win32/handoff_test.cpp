// The single-instance hand-off between real processes: the instance mutex, the hidden
// hand-off window and its WM_COPYDATA message.

#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "platform/handoff_endpoint.hpp"
#include "platform/instance_lock.hpp"
#include "platform/process.hpp"
#include "support/fatal.hpp"
#include "tests/fixtures/win32/backend_fixture.hpp"
#include "tests/platform/child_process_fixture.hpp"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvel::testing::KillAtExit;
using korvel::testing::TempDir;
using korvel::testing::utf8;

// A name of this test's own, so that runs side by side do not meet.
std::string unique_name() {
    // The process id keeps parallel runs apart, the tick count keeps apart names taken at
    // different times in one run. Take the name once and keep it: a later call can give another
    // one.
    return "com.korvel.test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
}

// The hand-off peers are given longer than other children.
std::optional<int> wait_for_exit(ChildProcess& child) { return korvel::testing::wait_for_exit(child, 20s); }

ChildProcess start_peer(std::vector<std::string> args) {
    SpawnOptions options;
    options.program = fs::u8path(KORVEL_HANDOFF_PEER);
    options.args = std::move(args);
    auto child = spawn_process(options);
    // EXPECT is used because ASSERT cannot return from a function with a result. After a failed
    // start the caller gets an empty ChildProcess.
    EXPECT_TRUE(child) << child.error().message;
    return child ? std::move(*child) : ChildProcess();
}

// Gives the exit code of the sending peer, which adds the closing NUL itself. The sender has ended
// before this returns a code, so texts sent by successive calls are recorded in call order.
std::optional<int> run_sender(const std::string& name, const std::string& text) {
    ChildProcess sender = start_peer({"send", name, text});
    return wait_for_exit(sender);
}

class HandoffTest : public ::testing::Test {
protected:
    void SetUp() override {
        receiver_ = start_peer({"receive", name_, utf8(record_), utf8(ready_)});
        guard_.set(receiver_.pid());
        // The peer writes this file after it has taken the lock and opened its window, so tests
        // can look for the window without racing its start.
        ASSERT_TRUE(korvel::testing::wait_for_file(ready_, 20s)) << "the receiver did not come up";
    }
    void TearDown() override {
        // With its NUL, "quit" is the five bytes that end the receiver's message loop. If no
        // receiver holds the lock, the sender exits with 4 and the wait for the receiver is
        // skipped.
        if (run_sender(name_, "quit") == 0) {
            EXPECT_EQ(wait_for_exit(receiver_), 0);
        }
    }
    std::vector<std::string> texts() {
        // A record not yet written counts as no texts.
        return korvel::testing::record_values(korvel::testing::read_text(record_).value_or(""), "text");
    }
    HWND window() { return FindWindowW(wide(name_ + "-sic").c_str(), wide(name_ + "-siw").c_str()); }
    // Widens byte by byte, which is right for ASCII alone; the names from unique_name() are ASCII.
    static std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

    // The order of these members matters: the paths are built from dir_, which must come first.
    // guard_ is destroyed first, before receiver_ and dir_.
    TempDir dir_;
    std::string name_ = unique_name();
    fs::path record_ = dir_.path() / "record.txt";
    fs::path ready_ = dir_.path() / "ready";
    ChildProcess receiver_;
    KillAtExit guard_;
};

TEST_F(HandoffTest, a_second_start_hands_over_its_text_with_the_nul_and_ends_with_0) {
    EXPECT_EQ(run_sender(name_, "D:\\docs|C:\\Apps\\app.exe|--cloud"), 0);
    EXPECT_EQ(run_sender(name_, "|gr\xC3\xBC\xC3\x9F|a|b"), 0);
    // The peer escapes the backslash too, so D:\docs is recorded as D:\x5Cdocs, and the NUL added
    // by the sender shows as \x00.
    EXPECT_EQ(texts(), (std::vector<std::string>{"D:\\x5Cdocs|C:\\x5CApps\\x5Capp.exe|--cloud\\x00",
                                                 "|gr\\xC3\\xBC\\xC3\\x9F|a|b\\x00"}));
}

TEST_F(HandoffTest, only_the_first_start_owns_the_instance_mutex) {
    // This peer ends with 3 at the lock check, before it opens a window or writes either file.
    ChildProcess second = start_peer({"receive", name_, utf8(dir_.path() / "other.txt"), utf8(dir_.path() / "other")});
    EXPECT_EQ(wait_for_exit(second), 3);
    auto here = InstanceLock::acquire(name_ + "-sim");
    ASSERT_TRUE(here);
    // A lock held elsewhere is still a successful acquire; the state alone tells the two apart.
    EXPECT_EQ(here->state(), InstanceLock::State::HeldElsewhere);
}

TEST_F(HandoffTest, the_hand_off_window_is_a_hidden_top_level_window_of_its_class_and_title) {
    HWND found = window();
    ASSERT_TRUE(found);
    // The masks keep the low 32 bits: in a 64-bit build a style with its top bit set, such as
    // 0x90000000, can come back sign-extended and would not compare equal.
    EXPECT_EQ(GetWindowLongPtrW(found, GWL_EXSTYLE) & 0xFFFFFFFF, 0x080800A0);
    // The system keeps WS_CLIPSIBLINGS on every top-level window.
    EXPECT_EQ(GetWindowLongPtrW(found, GWL_STYLE) & 0xFFFFFFFF & ~WS_CLIPSIBLINGS, 0x90000000);
    // A message-only window would have a different parent, and FindWindowW would not find it.
    EXPECT_EQ(GetAncestor(found, GA_PARENT), GetDesktopWindow());
    EXPECT_EQ(GetMenu(found), nullptr);
    // Created at 0,0 with size 0 by 0; the system widens it to its smallest window, which a
    // layered window never given its content does not draw.
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(found, &rect));
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
}

TEST_F(HandoffTest, messages_of_another_marker_or_over_the_bound_are_answered_and_dropped) {
    HWND found = window();
    ASSERT_TRUE(found);
    struct Case {
        ULONG_PTR marker;
        std::size_t size;
        LRESULT answer;
    };
    // An unknown marker is answered TRUE although its text is dropped, so the answer alone does
    // not prove delivery. One byte over the bound is answered FALSE.
    const Case cases[] = {{7, 6, TRUE}, {0, 6, TRUE}, {kHandoffMarker, kMaxHandoffLength + 1, FALSE}};
    // As long as the largest case, because WM_COPYDATA reads cbData bytes from the buffer.
    std::string bytes(kMaxHandoffLength + 1, 'x');
    for (const auto& c : cases) {
        COPYDATASTRUCT data{c.marker, static_cast<DWORD>(c.size), bytes.data()};
        EXPECT_EQ(SendMessageW(found, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), c.answer) << c.marker;
    }
    // The bytes as sent, up to cbData: a NUL inside and no NUL at the end.
    std::string inner("a\0b", 3);
    COPYDATASTRUCT data{kHandoffMarker, 3, inner.data()};
    EXPECT_EQ(SendMessageW(found, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), TRUE);
    // Four messages were sent and one is recorded, which also proves that the three before it were
    // dropped.
    EXPECT_EQ(texts(), std::vector<std::string>{"a\\x00b"});
}

TEST(HandoffSendTest, without_a_receiver_nothing_is_sent_and_an_over_long_text_is_refused) {
    std::string name = unique_name();
    HandoffAddress address{name + "-sic", name + "-siw"};
    EXPECT_EQ(send_handoff(address, std::string("x\0", 2)), HandoffSendResult::NoReceiver);
    // No receiver exists under this name either, so Refused instead of NoReceiver shows that the
    // length is judged first.
    EXPECT_EQ(send_handoff(address, std::string(kMaxHandoffLength + 1, 'x')), HandoffSendResult::Refused);
}

// The window can only be destroyed by its own thread; closed from another, it would outlive
// the data it points at.
TEST(HandoffReceiverTest, closing_the_receiver_from_another_thread_is_a_fatal_stop) {
    // The "-" only fills the fourth argument, without which the peer exits with 2.
    ChildProcess peer = start_peer({"close-elsewhere", unique_name(), "-"});
    EXPECT_EQ(wait_for_exit(peer), support::kFatalExitCode) << "7: the window outlived the close";
}

TEST(InstanceLockTest, a_lock_released_by_another_thread_than_its_taker_frees_its_name) {
    std::string name = unique_name() + "-sim";
    auto first = InstanceLock::acquire(name);
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_EQ(first->state(), InstanceLock::State::Owned);
    // Windows lets only the owning thread release a mutex, so a lock resting on that ownership
    // would fail here. The join makes sure the release is over before the name is taken again.
    std::thread([&] { first->release(); }).join();
    auto again = InstanceLock::acquire(name);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->state(), InstanceLock::State::Owned);
}

TEST(InstanceLockTest, a_released_lock_can_be_taken_again) {
    std::string name = unique_name() + "-sim";
    auto first = InstanceLock::acquire(name);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->state(), InstanceLock::State::Owned);
    // first stays in scope, so it is release() and not the destructor that frees the name.
    first->release();
    auto again = InstanceLock::acquire(name);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->state(), InstanceLock::State::Owned);
}

}  // namespace
}  // namespace korvel::platform
