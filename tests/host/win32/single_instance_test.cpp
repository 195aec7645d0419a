// The single-instance service on Windows, with real second starts: the instance mutex, the
// hidden hand-off window and its WM_COPYDATA message, driven by this thread's message loop.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/services.hpp"
#include "host/single_instance_names.hpp"
#include "platform/handoff_endpoint.hpp"
#include "platform/instance_lock.hpp"
#include "platform/process.hpp"
#include "tests/fixtures/win32/backend_fixture.hpp"
#include "tests/support/headless_window_system.hpp"

namespace korvel::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using korvel::testing::utf8;
using korvel::testing::wide;

// One hand-off as the service's callback received it, in order of arrival in received_.
struct Received {
    std::vector<std::string> args;
    std::string cwd;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A name of this test's own, so that runs side by side do not meet.
        identifier_ = "com.korvel.test-" + std::to_string(GetCurrentProcessId()) + "-" +
                      std::to_string(GetTickCount64());
        config_.settings.identifier = identifier_;
    }

    // The callback holds a pointer to this fixture, so the service must not deliver anything after
    // the test object is gone. received_ needs no lock, because hand-offs are delivered while this
    // thread handles its messages. A successful setup does not tell whether this start became the
    // first instance; receiver_window() shows that.
    std::shared_ptr<SingleInstanceService> set_up_service() {
        auto service = std::make_shared<SingleInstanceService>(
            [this](HostApp&, std::vector<std::string> args, std::string cwd) {
                received_.push_back({std::move(args), std::move(cwd)});
            });
        ServiceContext context{config_, HostApp(), window_system_};
        EXPECT_TRUE(service->setup(context).has_value());
        return service;
    }

    // Starts the peer in cwd and plays this thread's message loop until it has ended.
    std::optional<int> run_second_start(const fs::path& cwd, std::vector<std::string> extra) {
        platform::SpawnOptions options;
        options.program = fs::u8path(KORVEL_SINGLE_INSTANCE_PEER);
        // The peer reads its first argument as the identifier and its second as the file to write,
        // so extra must come after these two.
        options.args = {identifier_, utf8(args_file())};
        options.args.insert(options.args.end(), extra.begin(), extra.end());
        options.working_directory = cwd;
        auto child = platform::spawn_process(options);
        EXPECT_TRUE(child) << child.error().message;
        if (!child) return std::nullopt;
        korvel::testing::KillAtExit guard(child->pid());
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            // WM_COPYDATA is a sent message: the peer stays blocked in its send until this thread
            // handles messages. Waiting for the child alone would leave both sides waiting for
            // each other until the deadline.
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            if (auto status = child->try_wait()) return status;
            // Wakes at once for a message and otherwise after 10 ms. The end of the child does not
            // wake it, so try_wait is asked again on each round.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
        return std::nullopt;
    }

    // Finds the window by the class and title derived from the identifier, whichever process owns
    // it. Null therefore means that no running instance with this identifier has a receiver, not
    // just that this service has none.
    HWND receiver_window() const {
        auto names = single_instance_names(identifier_);
        return FindWindowW(wide(names.window_class).c_str(), wide(names.window_title).c_str());
    }
    // The arguments as the peer itself saw them, its program path first. A file that cannot be
    // read counts as empty text.
    std::vector<std::string> peer_args() const {
        return korvel::testing::record_values(korvel::testing::read_text(args_file()).value_or(""), "arg");
    }
    fs::path args_file() const { return dir_.path() / "args.txt"; }

    korvel::testing::TempDir dir_;
    std::string identifier_;
    EmbeddedConfig config_;
    korvel::testing::HeadlessWindowSystem window_system_;
    std::vector<Received> received_;
};

TEST_F(SingleInstanceTest, a_second_start_hands_over_its_directory_and_arguments_and_ends_with_0) {
    auto first = set_up_service();
    ASSERT_NE(receiver_window(), nullptr) << "the first start opens the hand-off window";
    EXPECT_EQ(window_system_.watches, 0) << "the message loop delivers the hand-off; nothing is watched";

    // A directory name outside ASCII arrives as UTF-8.
    fs::path cwd = dir_.path() / fs::u8path("w\xC3\xB6rk dir");
    fs::create_directory(cwd);
    // The peer ends with 0 only from inside its setup; had setup returned, the status would be 3
    // or 4.
    EXPECT_EQ(run_second_start(cwd, {"--cloud", "a|b"}), 0);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].cwd, utf8(cwd));
    // The bar inside an argument splits it: the text has no escape for it.
    auto expected = peer_args();
    // Five: the program path, the identifier, the args file, --cloud and a|b. After the split
    // below the expected list has six entries, ending in a and b.
    ASSERT_EQ(expected.size(), 5u);
    expected.back() = "a";
    expected.push_back("b");
    EXPECT_EQ(received_[0].args, expected);
}

TEST_F(SingleInstanceTest, a_held_lock_without_a_hand_off_window_makes_an_ordinary_instance) {
    // The test takes the lock itself and opens no window, which gives the state of a holder that
    // cannot be reached.
    auto other = platform::InstanceLock::acquire(single_instance_names(identifier_).lock);
    ASSERT_TRUE(other.has_value());
    ASSERT_EQ(other->state(), platform::InstanceLock::State::Owned);
    auto service = set_up_service();  // returns instead of ending the process
    EXPECT_EQ(receiver_window(), nullptr) << "only the lock's holder opens the hand-off window";
    EXPECT_EQ(run_second_start(dir_.path(), {}), 3) << "the next start finds no receiver either";
    EXPECT_TRUE(received_.empty());
}

TEST_F(SingleInstanceTest, exit_closes_the_window_and_releases_the_lock) {
    auto service = set_up_service();
    ASSERT_NE(receiver_window(), nullptr);
    HostApp app;
    // The service object stays alive to the end of the test, so the window can only have gone
    // because of this event, not through a destructor.
    service->on_event(app, RunEvent{RunEventKind::Exit});
    EXPECT_EQ(receiver_window(), nullptr);
    auto names = single_instance_names(identifier_);
    // The length is given because a string built from the literal alone would stop at the NUL and
    // lose it.
    EXPECT_EQ(platform::send_handoff({names.window_class, names.window_title}, std::string("x\0", 2)),
              platform::HandoffSendResult::NoReceiver);
    // A start from now on is a first instance.
    auto next = set_up_service();
    // Also shows that the lock was released: with the lock still held, the new service would be an
    // ordinary instance without a window, as in the test above.
    EXPECT_NE(receiver_window(), nullptr);
    EXPECT_EQ(run_second_start(dir_.path(), {"again"}), 0);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].args.back(), "again");
}

}  // namespace
}  // namespace korvel::host
