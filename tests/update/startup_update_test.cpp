// The start-up update offer on a real application handle whose window system records the
// dialog and answers it as the test says, and the update thread's delay rule.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/headless_window_system.hpp"
#include "feed_test_support.hpp"
#include "host/host_app.hpp"
#include "host/services.hpp"
#include "host/task_runtime.hpp"
#include "host/window_system.hpp"
#include "package_test_support.hpp"
#include "update/startup_update.hpp"
#include "update/update_state.hpp"

namespace {

using korvel::host::DialogRequest;
using korvel::host::HostApp;
using namespace korvel_desktop;
using namespace korvel_desktop::testing;

using Dialogs = korvel::testing::RecordedDialogs;

// 5002 bytes that begin with "MZ". The wrong-signature test signs another text with the same
// beginning, so only the signature check can tell them apart.
const std::string kPackage = "MZ" + std::string(5000, 'q');

// One application with the outside world replaced: the dialogs are recorded, and the install and
// restart steps only note that they were called. Tests set the answer and the state first, call
// run once, then inspect the members.
struct Offer {
    // Shared with the window system, which the builder takes over, so the test can still set the
    // answer and read what was shown.
    std::shared_ptr<Dialogs> dialogs = std::make_shared<Dialogs>();
    HostApp app;
    std::vector<std::string> installed;
    int restarts = 0;
    bool install_fails = false;

    Offer() {
        korvel::host::HostAppBuilder builder(std::make_unique<korvel::testing::HeadlessWindowSystem>(dialogs));
        builder.add_service(std::make_shared<korvel::host::UpdateService>());
        builder.register_state(std::make_unique<UpdateState>());
        korvel::host::EmbeddedConfig config;
        config.settings.product_name = "KORVEL";
        // The running version is 1.0.11, so a feed with 1.0.12 is an update and one with 1.0.11 is
        // not.
        config.package_info.version = {1, 0, 11, {}, {}};
        config.settings.plugins["updater"] = {{"endpoints", {"https://updates.korvel.example/feed"}},
                                              {"pubkey", key().pubkey()}};
        app = *builder.build(std::move(config));
    }
    UpdateState& state() { return app.get_state<UpdateState>(); }

    // A feed that offers version with a package signed as given.
    static std::string feed_offering(const std::string& version, const std::string& package_url,
                                     const std::string& signature) {
        // Only the nsis entry is replaced, which is the one that must carry the package address
        // and signature under test.
        auto manifest = manifest_for(version);
        manifest["platforms"]["windows-x86_64-nsis"] = {{"url", package_url}, {"signature", signature}};
        return serve_manifest(manifest);
    }

    // Drives the whole offer on the calling thread. The steps capture `this`, and the assertions
    // read the members straight afterwards, so the offer has to be finished before this returns.
    void run(std::vector<std::string> endpoints) {
        StartupOfferSteps steps{
            [endpoints]() -> std::expected<UpdateClient, UpdateFailure> {
                // The client gets its endpoints from the test, not from the address configured in
                // the constructor, and trusts the same key that signs the packages.
                auto settings = test_client_settings(endpoints);
                settings.pubkey = key().pubkey();
                return build_update_client(std::move(settings));
            },
            InstallSteps{[this](const UpdateCandidate&, std::string_view package) -> std::expected<void, UpdateFailure> {
                             installed.emplace_back(package);
                             if (install_fails) return std::unexpected(UpdateFailure{UpdateFailureKind::Other, "x"});
                             return {};
                         },
                         [this] { ++restarts; }}};
        korvel::host::run_to_completion(run_startup_offer(app, std::move(steps)));
    }
};

TEST(StartupUpdateDialog, has_the_fixed_title_text_and_buttons) {
    const DialogRequest dialog = startup_update_dialog("1.0.12-rc.1+b7");
    EXPECT_EQ(dialog.title, "KORVEL \xE2\x80\x94 update available");
    // size() counts bytes: the dash takes three in UTF-8, so 7 + 3 + 17 gives 27 for a title of 25
    // characters.
    EXPECT_EQ(dialog.title.size(), 27u);
    const std::string rest =
        " is ready to install.\n\nThe app restarts to finish updating \xE2\x80\x94 your data stays exactly where it is.";
    EXPECT_EQ(rest.size(), 99u);
    EXPECT_EQ(dialog.message, "KORVEL 1.0.12-rc.1+b7" + rest);
    EXPECT_EQ(dialog.kind, korvel::host::DialogKind::Info);
    EXPECT_EQ(dialog.accept_label, "Install now");
    EXPECT_EQ(dialog.reject_label, "Later");
}

TEST(StartupOffer, shows_no_dialog_when_the_feed_offers_nothing_or_fails) {
    auto& server = ReleaseServer::shared();
    // The three feeds offer the version already running, a body that is not JSON, and a server on
    // the untrusted port. A start-up check must stay silent in each case, because the user did not
    // ask for it.
    const std::vector<std::string> feeds = {
        serve_manifest(manifest_for("1.0.11")),
        serve_feed(Reply(200, "{not json")),
        server.url("/feed", ServerPort::Untrusted),
    };
    for (const auto& feed : feeds) {
        // A new application for each feed, so that a dialog or flag left by one cannot hide in the
        // next.
        Offer offer;
        offer.run({feed});
        EXPECT_TRUE(offer.dialogs->shown.empty()) << feed;
        EXPECT_FALSE(offer.state().installing.load());
    }
}

TEST(StartupOffer, later_ends_the_offer_with_the_state_unchanged) {
    Offer offer;
    offer.dialogs->answer = false;
    offer.run({Offer::feed_offering("1.0.12", serve_package(kPackage), key().sign(kPackage))});
    ASSERT_EQ(offer.dialogs->shown.size(), 1u);
    // The first 28 bytes end in the middle of "install", which is enough to show that the feed's
    // version reached the text.
    EXPECT_EQ(offer.dialogs->shown[0].message.substr(0, 28), "KORVEL 1.0.12 is ready to in");
    EXPECT_TRUE(offer.installed.empty());
    EXPECT_FALSE(offer.state().installing.load());
    EXPECT_FALSE(*offer.state().pending.lock());
}

TEST(StartupOffer, install_now_downloads_without_counting_and_hands_over) {
    Offer offer;
    offer.dialogs->answer = true;
    // A value other than zero shows that the counter is left alone, neither reset nor increased by
    // the 5002 bytes of the package.
    offer.state().downloaded = 3;
    offer.run({Offer::feed_offering("1.0.12", serve_package(kPackage), key().sign(kPackage))});
    EXPECT_EQ(offer.installed, std::vector<std::string>{kPackage});
    // A successful hand-over must not restart the app as well; the restart step is for a failed
    // installation.
    EXPECT_EQ(offer.restarts, 0);
    EXPECT_EQ(offer.state().downloaded.load(), 3u);
    EXPECT_EQ(offer.state().total.load(), 0u);
    EXPECT_FALSE(*offer.state().pending.lock());
}

// The flag is set beforehand, as if a page had started an installation. The offer must back off
// after the answer and leave the flag set, because it belongs to the other installation.
TEST(StartupOffer, install_now_does_nothing_while_another_installation_runs) {
    Offer offer;
    offer.dialogs->answer = true;
    offer.state().installing = true;
    offer.run({Offer::feed_offering("1.0.12", serve_package(kPackage), key().sign(kPackage))});
    EXPECT_EQ(offer.dialogs->shown.size(), 1u);  // shown all the same
    EXPECT_TRUE(offer.installed.empty());
    EXPECT_TRUE(offer.state().installing.load());
}

// The first pair fails while downloading, with status 500, and the second downloads well but
// carries a signature made for other bytes. Neither may reach the install step, and the flag must
// be cleared again, or later installations would be blocked.
TEST(StartupOffer, gives_installing_back_after_a_failed_download_or_signature) {
    auto& server = ReleaseServer::shared();
    const std::string missing = server.fresh_target("missing");
    server.route(missing, Reply(500, "down"));
    for (const auto& [url, signature] : std::vector<std::pair<std::string, std::string>>{
             {server.url(missing), key().sign(kPackage)}, {serve_package(kPackage), key().sign("MZ other")}}) {
        Offer offer;
        offer.dialogs->answer = true;
        offer.run({Offer::feed_offering("1.0.12", url, signature)});
        EXPECT_TRUE(offer.installed.empty()) << url;
        EXPECT_FALSE(offer.state().installing.load()) << url;
    }
}

TEST(StartupOffer, restarts_the_shell_when_installing_fails) {
    Offer offer;
    offer.dialogs->answer = true;
    offer.install_fails = true;
    offer.run({Offer::feed_offering("1.0.12", serve_package(kPackage), key().sign(kPackage))});
    EXPECT_EQ(offer.restarts, 1);
    // Unlike after a failed download, the flag stays set here: the shell is being restarted, and
    // no other installation should begin in the meantime.
    EXPECT_TRUE(offer.state().installing.load());
}

TEST(StartupOffer, offers_only_a_version_that_can_name_the_installer_file) {
    // A version install_update would refuse must not loop through download, a failed
    // hand-over and a restart at every start.
    struct Case {
        std::string version;
        bool offered;
    };
    // "1.0.12-" has 7 characters, so 25 more make 32, which is still offered, while 26 make 33,
    // which is not. The 200-letter version lies far beyond that limit.
    const std::string long_pre_release = "1.0.12-" + std::string(200, 'a');
    for (const auto& c : {Case{"1.0.12-rc.1+b7", true}, Case{"1.0.12-" + std::string(25, 'a'), true},
                          Case{"1.0.12-" + std::string(26, 'a'), false}, Case{long_pre_release, false}}) {
        Offer offer;
        offer.dialogs->answer = true;
        // Letting the install step fail makes an offered version leave three traces: one package,
        // one restart and the flag still set. A version that is not offered must leave none of
        // them.
        offer.install_fails = true;
        offer.run({Offer::feed_offering(c.version, serve_package(kPackage), key().sign(kPackage))});
        EXPECT_EQ(offer.dialogs->shown.size(), c.offered ? 1u : 0u) << c.version;
        EXPECT_EQ(offer.installed.size(), c.offered ? 1u : 0u) << c.version;
        EXPECT_EQ(offer.restarts, c.offered ? 1 : 0) << c.version;
        EXPECT_EQ(offer.state().installing.load(), c.offered) << c.version;
    }
}

// A page's own check replaces the start-up offer only when a delay is configured. Without a delay
// the flag has no influence, so both nullopt rows expect an offer.
TEST(StartupCheck, after_the_delay_is_left_out_when_a_page_has_asked_for_a_check) {
    struct Case {
        std::optional<std::chrono::seconds> delay;
        bool check_requested;
        bool offered;
    };
    for (const auto& c : {Case{std::chrono::seconds(0), true, false}, Case{std::chrono::seconds(0), false, true},
                          Case{std::nullopt, true, true}, Case{std::nullopt, false, true}}) {
        Offer offer;
        offer.state().check_requested = c.check_requested;
        std::atomic<int> offers{0};
        run_startup_check(offer.app, c.delay, [&offers](HostApp) -> korvel::host::Task<void> {
            ++offers;
            co_return;
        });
        EXPECT_EQ(offers.load(), c.offered ? 1 : 0) << c.delay.has_value() << c.check_requested;
    }
}

// The flag is set after 300 ms, well inside the delay of one second. If it were read before the
// wait it would still be false, and the offer would be counted.
TEST(StartupCheck, reads_check_requested_only_after_the_delay) {
    Offer offer;
    std::atomic<int> offers{0};
    std::thread page([&offer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        offer.state().check_requested = true;
    });
    run_startup_check(offer.app, std::chrono::seconds(1), [&offers](HostApp) -> korvel::host::Task<void> {
        ++offers;
        co_return;
    });
    // The thread uses `offer` by reference, so it must be joined before that object is destroyed
    // at the end of the test.
    page.join();
    EXPECT_EQ(offers.load(), 0);
}

}  // namespace
