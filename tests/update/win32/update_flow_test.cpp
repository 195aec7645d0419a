// The update from the feed to the installer under wine, against the loopback https release
// server on https://localhost: the feed query, the download with its progress, the minisign
// check and the hand-over to a stand-in installer; and a package whose signature fails,
// which installs nothing.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feed_test_support.hpp"
#include "handover_test_support.hpp"
#include "host/task_runtime.hpp"
#include "update/check_for_update.hpp"
#include "update/install_package.hpp"
#include "update/install_update.hpp"

namespace {

namespace fs = std::filesystem;
using korvel::host::run_to_completion;
using namespace korvel_desktop;
using namespace korvel_desktop::testing;

// Version 1.0.12 in the feed, its NSIS package (the stand-in) served beside it with the
// signature the given key made.
std::string serve_release(const std::string& signing_key) {
    // The server is shared between the tests, so each release gets a target from fresh_target
    // instead of a fixed one.
    auto& server = ReleaseServer::shared();
    const std::string target = server.fresh_target("KORVEL-1.0.12-setup.exe");
    // The hash turns the target into digits, so characters that a file name cannot hold do not
    // matter, and packages of different targets get files of their own.
    const fs::path file = server.directory() / ("package-" + std::to_string(std::hash<std::string>{}(target)));
    korvel::testing::write_text(file, fixture("installer.exe"));
    server.route(target, Reply().file(file));
    // The package's bytes are the same for every key; signing_key only picks the signature file.
    // With "other" the feed names installer.exe.other.sig.b64, which release.pub.b64 does not
    // accept.
    nlohmann::json manifest = {
        {"version", "1.0.12"},
        {"notes", "Faster start"},
        {"pub_date", "2026-01-01T00:00:00Z"},
        {"platforms",
         {{"windows-x86_64-nsis",
           {{"url", server.url(target)}, {"signature", fixture("installer.exe." + signing_key + ".sig.b64")}}}}}};
    return serve_manifest(manifest);
}

// One run of the two page commands over a shared UpdateState: check leaves the candidate it found
// in state.pending, and install works from that same state, so check has to come first.
struct Update {
    UpdateState state;
    fs::path hook_mark;

    // Without a mark the hook still exists but writes nothing, for tests that do not hand over to
    // an installer.
    explicit Update(fs::path mark = {}) : hook_mark(std::move(mark)) {}

    std::expected<nlohmann::ordered_json, std::string> check(const std::string& endpoint) {
        // The running version is one patch below the feed's 1.0.12, so the release counts as
        // newer.
        CheckForUpdateContext context{[] { return std::string("1.0.11"); },
                                      [this, endpoint]() -> std::expected<UpdateClient, UpdateFailure> {
                                          auto settings = test_client_settings({endpoint});
                                          settings.pubkey = fixture("release.pub.b64");
                                          settings.install_mode = "passive";
                                          settings.start_args = candidate_for().start_args;
                                          // Wine starts slowly; the bound is not what is tested.
                                          settings.timeout = std::chrono::seconds(30);
                                          // The hook is given its own copy of the path, so it does
                                          // not depend on this object once it is stored in the
                                          // settings.
                                          const fs::path mark = hook_mark;
                                          settings.pre_install_hook = std::make_shared<const PreInstallHook>([mark] {
                                              if (!mark.empty()) korvel::testing::write_text(mark, "ran");
                                          });
                                          return build_update_client(settings);
                                      }};
        // The task refers to state, and the client factory to this object; both stay alive because
        // the result is awaited here before check returns.
        return run_to_completion(run_check_for_update(state, context));
    }
    std::optional<CommandAnswer> install(InstallSteps steps) {
        return run_to_completion(run_install_update(state, "1.0.12", std::move(steps)));
    }
};

TEST(WindowsUpdateFlow, finds_the_release_downloads_it_with_progress_and_verifies_it) {
    Update update;
    const auto found = update.check(serve_release("release"));
    ASSERT_TRUE(found) << found.error();
    // Comparing the dumped text also pins the order of the keys, which a comparison of JSON values
    // could miss. 1767225600 is 2026-01-01T00:00:00Z in Unix seconds.
    EXPECT_EQ(found->dump(),
              R"({"current":"1.0.11","available":true,"version":"1.0.12","published_at":1767225600,"notes":"Faster start"})");
    std::vector<std::string> installed;
    // This install step only records what it is given and reports success, so the test process
    // lives on to look at the answer and the progress. The bytes are copied because a string_view
    // does not own them.
    const auto answer = update.install({[&installed](const UpdateCandidate&, std::string_view package)
                                            -> std::expected<void, UpdateFailure> {
                                            installed.emplace_back(package);
                                            return {};
                                        },
                                        [] {}});
    ASSERT_TRUE(answer && *answer) << (answer ? answer->error() : "no answer");
    const std::string package = fixture("installer.exe");
    ASSERT_EQ(installed.size(), 1u);
    // A plain == in EXPECT_TRUE keeps a mismatch from printing two whole binaries.
    EXPECT_TRUE(installed[0] == package) << "the installer was given the downloaded bytes";
    // Both counters must end at the package's size: the received chunks add up to it, and the
    // announced total matches it.
    EXPECT_EQ(update.state.downloaded.load(), package.size());
    EXPECT_EQ(update.state.total.load(), package.size());
}

TEST(WindowsUpdateFlow, hands_the_verified_package_to_its_installer_and_ends_the_process) {
    HandOver hand_over;
    Update update(hand_over.hook_mark());
    // The release is served inside the statement, so it is the child that serves, downloads and
    // installs. Exit code 3 means that the check failed or that install came back; only
    // install_package ending the process gives 0.
    EXPECT_EXIT(
        {
            if (update.check(serve_release("release"))) (void)update.install({install_package, [] {}});
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    const auto record = hand_over.wait_for_launch();
    ASSERT_TRUE(record) << "the installer ran";
    EXPECT_TRUE(fs::exists(hand_over.hook_mark())) << "the backend's stop ran first";
    const fs::path folder = hand_over.update_folder();
    const Launch launch = recorded_launch(*record);
    // The file is named after the candidate's version, not after the KORVEL-1.0.12-setup.exe of
    // the download address.
    EXPECT_TRUE(same_file(launch.program, folder / "KORVEL-1.0.12-installer.exe")) << launch.program;
    EXPECT_EQ(launch.arguments, R"(/P /R /UPDATE /ARGS --cloud "C:\My Files\\")");
}

// The check still has to succeed here, because a bad signature is noticed only when the package is
// downloaded. Exit code 3 therefore means a failed check, and 8 a wrong answer, a restart, or an
// installing flag or pending update left behind.
TEST(WindowsUpdateFlow, a_package_whose_signature_fails_installs_nothing) {
    HandOver hand_over;
    Update update(hand_over.hook_mark());
    // install_package itself takes the package: had it been reached, the process would have
    // ended with 0 there. Exit code 7 says the answer and the state were as they should be.
    EXPECT_EXIT(
        {
            if (!update.check(serve_release("other"))) std::exit(3);
            int restarts = 0;
            const auto answer = update.install({install_package, [&restarts] { ++restarts; }});
            const bool as_expected = answer && !*answer && answer->error() == "verify_failed" && restarts == 0 &&
                                     !update.state.installing.load() && !*update.state.pending.lock();
            std::exit(as_expected ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");
    // The constructor of HandOver created this folder, so it exists even when nothing was written;
    // is_empty would throw on a missing one.
    EXPECT_TRUE(std::filesystem::is_empty(hand_over.temp())) << "no updater folder";
    EXPECT_FALSE(std::filesystem::exists(hand_over.hook_mark())) << "the backend was not stopped";
}

}  // namespace
