// The install_update body against the loopback release server: the version check, the
// admission, the pending candidate, the progress counters, and what follows the download.

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/task_runtime.hpp"
#include "package_test_support.hpp"
#include "update/install_update.hpp"

namespace {

using korvel::host::run_to_completion;
using namespace korvel_desktop;
using namespace korvel_desktop::testing;

// 300,002 bytes, used for serving, signing and comparing alike, so the expected counts come from
// its size.
const std::string kPackage = "MZ" + std::string(300000, 'p');

// Runs the real command body with the last two steps replaced by ones that only record. The state
// outlives each run, so a second call on the same object sees the flag, counters and candidate
// that the first one left.
struct Install {
    UpdateState state;
    std::vector<std::string> installed;  // the packages install was given
    int restarts = 0;
    bool install_fails = false;

    // Replaces whatever was pending. The default signature covers kPackage only, so a test that
    // serves other bytes must pass its own or it gets "verify_failed". The extra CA file is what
    // lets the download accept the loopback server's certificate.
    void pend(const std::string& version, const std::string& url, std::string signature = key().sign(kPackage)) {
        UpdateCandidate candidate;
        candidate.version = version;
        candidate.download_url = url;
        candidate.pubkey = key().pubkey();
        candidate.signature = std::move(signature);
        candidate.extra_ca_file = ReleaseServer::shared().ca_file();
        *state.pending.lock() = std::move(candidate);
    }
    // Copies the version out while the lock is held, and gives no value once the candidate has
    // been taken.
    std::optional<std::string> pending_version() {
        auto pending = state.pending.lock();
        return *pending ? std::optional((*pending)->version) : std::nullopt;
    }
    // Blocks until the command is finished. No value means that the command ended without an
    // answer, which is different from an answer that holds an error.
    std::optional<CommandAnswer> run(const std::string& version,
                                     std::chrono::seconds low_speed_window = kPackageStallLimit) {
        // The package is copied because the view need not outlive this call. It is recorded before
        // the simulated failure, so installed counts attempts, not successes.
        InstallSteps steps{[this](const UpdateCandidate&, std::string_view package) -> std::expected<void, UpdateFailure> {
                               installed.emplace_back(package);
                               if (install_fails) return std::unexpected(UpdateFailure{UpdateFailureKind::Other, "x"});
                               return {};
                           },
                           [this] { ++restarts; }};
        return run_to_completion(run_install_update(state, version, steps, low_speed_window));
    }
};

// Folds the three outcomes into one string to compare: no answer, the error code, or the answer's
// JSON text. "null" therefore means success and not a missing answer.
std::string code_of(const std::optional<CommandAnswer>& answer) {
    if (!answer) return "<no answer>";
    return *answer ? (*answer)->dump() : answer->error();
}

TEST(InstallUpdate, checks_the_version_text_before_anything_else) {
    struct Case {
        std::string version;
        const char* answer;
    };
    // With nothing pending, "stale" shows that the text passed the check. Accepted are 1 to 32
    // characters from ASCII letters, digits, "+", "-" and "."; 33 characters, spaces, "_", a line
    // break or non-ASCII bytes give "invalid".
    const std::vector<Case> cases = {
        {"", "invalid"},
        {std::string(33, '1'), "invalid"},
        {std::string(32, 'a'), "stale"},
        {"AZaz09+-.", "stale"},
        {"1.0.12-beta.1+build.5", "stale"},
        {"1.0.12 ", "invalid"},
        {" 1.0.12", "invalid"},
        {"1_0_12", "invalid"},
        {"1.0.12\xC3\xA9", "invalid"},
        {"1.0.12\n", "invalid"},
    };
    for (const auto& c : cases) {
        Install install;
        EXPECT_EQ(code_of(install.run(c.version)), c.answer) << c.version;
        EXPECT_FALSE(install.state.installing.load());
    }
    // "invalid" even while another installation runs, which it leaves alone.
    Install install;
    // The text check comes before the admission flag, so a bad version gives "invalid" and not
    // "busy", and it must not clear a flag that belongs to another call.
    install.state.installing = true;
    EXPECT_EQ(code_of(install.run("1.0.12 ")), "invalid");
    EXPECT_TRUE(install.state.installing.load());
}

TEST(InstallUpdate, answers_busy_before_looking_at_the_pending_update) {
    Install install;
    install.pend("1.0.12", serve_package(kPackage));
    install.state.installing = true;
    // A marker value: a refused call must not reset the counters, because they belong to the
    // installation that is still running.
    install.state.downloaded = 7;
    EXPECT_EQ(code_of(install.run("1.0.12")), "busy");
    EXPECT_TRUE(install.state.installing.load());
    EXPECT_EQ(install.pending_version(), "1.0.12");
    EXPECT_EQ(install.state.downloaded.load(), 7u);
}

TEST(InstallUpdate, answers_stale_unless_the_pending_version_matches_exactly) {
    Install install;
    EXPECT_EQ(code_of(install.run("1.0.12")), "stale");
    EXPECT_FALSE(install.state.installing.load());

    install.pend("1.0.12-rc.1", serve_package(kPackage));
    // Variants in case, prefix, missing suffix and added build part. Each mismatch must leave the
    // candidate in place and release the flag, or the exact match after the loop could not
    // succeed.
    for (const char* other : {"1.0.12-RC.1", "v1.0.12-rc.1", "1.0.12", "1.0.12-rc.1+b"}) {
        EXPECT_EQ(code_of(install.run(other)), "stale") << other;
        EXPECT_EQ(install.pending_version(), "1.0.12-rc.1");
        EXPECT_FALSE(install.state.installing.load());
    }
    // The accepted call takes the candidate out, so nothing is pending afterwards and the same
    // version cannot be installed twice from one check.
    EXPECT_EQ(code_of(install.run("1.0.12-rc.1")), "null");
    EXPECT_EQ(install.installed, std::vector<std::string>{kPackage});
    EXPECT_FALSE(install.pending_version());
    EXPECT_FALSE(install.state.installing.load());
}

TEST(InstallUpdate, counts_the_download_up_to_its_content_length) {
    Install install;
    install.pend("1.0.12", serve_package(kPackage));
    EXPECT_EQ(code_of(install.run("1.0.12")), "null");
    EXPECT_EQ(install.state.downloaded.load(), kPackage.size());
    EXPECT_EQ(install.state.total.load(), kPackage.size());

    // Without a Content-Length the total stays 0.
    install.pend("1.0.13", serve_package(kPackage, Reply().chunked_transfer()));
    // This second run on the same state also shows that counts do not carry over: downloaded is
    // 300,002 again, not 600,004, and total drops from 300,002 to 0.
    EXPECT_EQ(code_of(install.run("1.0.13")), "null");
    EXPECT_EQ(install.state.downloaded.load(), kPackage.size());
    EXPECT_EQ(install.state.total.load(), 0u);
}

TEST(InstallUpdate, resets_the_counters_when_a_call_is_accepted) {
    Install install;
    // Values other than zero, so that the zeros read below can only come from the reset.
    install.state.downloaded = 11;
    install.state.total = 12;
    install.pend("1.0.12", serve_package(kPackage, Reply().delayed(1.5)));
    // run blocks, so it needs its own thread for the counters to be read in the middle of the
    // call. install is declared before the future, whose destructor waits for the thread, so the
    // thread never uses a destroyed object.
    auto running = std::async(std::launch::async, [&install] { return install.run("1.0.12"); });
    while (!install.state.installing.load()) std::this_thread::yield();
    // The flag may be set slightly before the counters are cleared, so the test waits a little.
    // The reply is held back for longer than this, so no byte has been counted yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(install.state.downloaded.load(), 0u);
    EXPECT_EQ(install.state.total.load(), 0u);
    EXPECT_EQ(code_of(running.get()), "null");
}

TEST(InstallUpdate, maps_download_failures_and_drops_the_candidate) {
    auto& server = ReleaseServer::shared();
    const std::string missing = server.fresh_target("missing");
    server.route(missing, Reply(404, "gone"));
    struct Case {
        const char* name;
        std::string url;
        std::string signature;
        const char* answer;
    };
    // Failing to get the package at all is "offline". A signature that decodes but does not fit
    // gives "verify_failed", even when the decoded bytes are not text. One that is not base64
    // gives "failed".
    const std::vector<Case> cases = {
        {"status 404", server.url(missing), key().sign(kPackage), "offline"},
        {"untrusted server", server.url("/p", ServerPort::Untrusted), key().sign(kPackage), "offline"},
        {"signature of other bytes", serve_package(kPackage), key().sign("MZ other"), "verify_failed"},
        {"signature of non-UTF-8 bytes", serve_package(kPackage), base64("\xFF\xFE"), "verify_failed"},
        {"signature not base64", serve_package(kPackage), "***", "failed"},
    };
    for (const auto& c : cases) {
        Install install;
        install.pend("1.0.12", c.url, c.signature);
        EXPECT_EQ(code_of(install.run("1.0.12")), c.answer) << c.name;
        EXPECT_FALSE(install.state.installing.load()) << c.name;
        // The candidate is used up by a failed attempt too, so trying again needs a new candidate.
        // The flag is released, which is why the repeated call answers "stale" and not "busy".
        EXPECT_FALSE(install.pending_version()) << c.name;
        EXPECT_TRUE(install.installed.empty()) << c.name;
        // The same call again finds nothing pending.
        EXPECT_EQ(code_of(install.run("1.0.12")), "stale") << c.name;
    }
}

TEST(InstallUpdate, answers_offline_for_a_trickling_package_host_and_is_free_again) {
    const std::string package = "MZ" + std::string(58, 't');
    Install install;
    // The signature is valid for these 60 bytes, so "offline" can only come from the slow
    // transfer.
    install.pend("1.0.12", serve_package(package, Reply().trickle_at(2)), key().sign(package));
    // A two-second window in place of kPackageStallLimit keeps the test short. Bytes do keep
    // arriving, so a limit that only noticed complete silence would not end this download.
    EXPECT_EQ(code_of(install.run("1.0.12", std::chrono::seconds(2))), "offline");
    EXPECT_TRUE(install.installed.empty());
    // Not left "busy": the next call is admitted and finds nothing pending.
    EXPECT_FALSE(install.state.installing.load());
    EXPECT_EQ(code_of(install.run("1.0.12")), "stale");
}

TEST(InstallUpdate, keeps_the_last_counts_after_a_failed_download) {
    Install install;
    // A wrong signature is noticed only after the whole body has arrived, so both counters have
    // reached the full size by then. They keep it until the next accepted call resets them.
    install.pend("1.0.12", serve_package(kPackage), key().sign("MZ other"));
    EXPECT_EQ(code_of(install.run("1.0.12")), "verify_failed");
    EXPECT_EQ(install.state.downloaded.load(), kPackage.size());
    EXPECT_EQ(install.state.total.load(), kPackage.size());
}

// Once installing has failed the shell is restarted instead of answered. The flag stays set on
// purpose of this path: until the restart takes effect, another call would get "busy". The
// candidate is already gone.
TEST(InstallUpdate, restarts_the_shell_without_an_answer_when_installing_fails) {
    Install install;
    install.install_fails = true;
    install.pend("1.0.12", serve_package(kPackage));
    EXPECT_FALSE(install.run("1.0.12").has_value());
    EXPECT_EQ(install.restarts, 1);
    EXPECT_TRUE(install.state.installing.load());
    EXPECT_FALSE(install.pending_version());
}

}  // namespace
