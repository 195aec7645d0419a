// The check_for_update body against the loopback release server: the UpdateInfo answer,
// the pending update and the flags.

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "feed_test_support.hpp"
#include "host/task_runtime.hpp"
#include "update/check_for_update.hpp"

namespace {

using korvel::host::run_to_completion;
using korvel_desktop::CheckForUpdateContext;
using korvel_desktop::UpdateCandidate;
using korvel_desktop::UpdateClient;
using korvel_desktop::UpdateFailure;
using korvel_desktop::UpdateState;
using namespace korvel_desktop::testing;
using nlohmann::json;

// One update state with the calls a test makes on it. The context it hands out keeps a pointer to
// this object, so a Check has to outlive the queries started from it.
struct Check {
    UpdateState state;
    // Counts how often a query got as far as asking for a client. It is atomic because a spawned
    // query can run on another thread than the test.
    std::atomic<int> clients_made{0};

    // Gives the query a fixed current version and a factory for the client. The endpoints are
    // copied into the factory, which is called later, after the argument is gone.
    CheckForUpdateContext context(std::vector<std::string> endpoints) {
        return {[] { return std::string("1.0.11"); },
                [this, endpoints]() -> std::expected<UpdateClient, UpdateFailure> {
                    ++clients_made;
                    return korvel_desktop::build_update_client(test_client_settings(endpoints));
                }};
    }
    // Blocks until the query has finished, so the state can be inspected straight after it
    // returns.
    std::expected<nlohmann::ordered_json, std::string> run(std::vector<std::string> endpoints) {
        return run_to_completion(korvel_desktop::run_check_for_update(state, context(std::move(endpoints))));
    }
    std::optional<std::string> pending_version() {
        // The guard holds the lock while the version is copied out, so the caller gets a string of
        // its own and not a view into the shared state.
        auto pending = state.pending.lock();
        return *pending ? std::optional((*pending)->version) : std::nullopt;
    }
    void set_pending(std::string version) {
        UpdateCandidate candidate;
        candidate.version = std::move(version);
        *state.pending.lock() = std::move(candidate);
    }
};

// The comparison is on the dumped text because the order of the keys is part of the answer;
// comparing parsed objects would not notice a change in it.
TEST(CheckForUpdate, answers_update_info_with_its_keys_in_order_and_keeps_the_candidate) {
    Check check;
    json manifest = manifest_for("1.0.12");
    manifest["pub_date"] = "2026-01-01T00:00:00+02:00";
    manifest["notes"] = "Faster start";
    const auto answer = check.run({serve_manifest(manifest)});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->dump(),
              R"({"current":"1.0.11","available":true,"version":"1.0.12","published_at":1767218400,"notes":"Faster start"})");
    EXPECT_EQ(check.pending_version(), "1.0.12");
    EXPECT_TRUE(check.state.check_requested.load());
}

TEST(CheckForUpdate, answers_no_update_with_nulls_and_empties_pending) {
    // Two ways of saying that there is nothing new: an empty 204 answer, and a manifest offering
    // 1.0.11, the version already running.
    for (const std::string& endpoint : {serve_feed(Reply(204)), serve_manifest(manifest_for("1.0.11"))}) {
        Check check;
        // A leftover candidate from an earlier check. A successful answer without an update has to
        // clear it, unlike a failed query, which leaves it alone.
        check.set_pending("1.0.10");
        const auto answer = check.run({endpoint});
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->dump(),
                  R"({"current":"1.0.11","available":false,"version":null,"published_at":null,"notes":null})");
        EXPECT_EQ(check.pending_version(), std::nullopt);
    }
}

struct PublishedCase {
    json pub_date;
    json expected;
};

// An offset is converted to UTC first: midnight at +02:00 is 22:00 UTC the day before, 1767218400.
// Fractions then go down to the whole second, so .75 does not round up, and half a second before
// 1970 gives -1 where cutting towards zero would give 0.
TEST(CheckForUpdate, gives_published_at_as_whole_unix_seconds) {
    const PublishedCase cases[] = {
        {"2026-01-01T00:00:00+02:00", 1767218400},
        {"2025-12-31T22:00:00Z", 1767218400},
        {"2025-12-31T22:00:00.75Z", 1767218400},
        {"1969-12-31T23:59:59.5Z", -1},
        {nullptr, nullptr},
    };
    for (const auto& c : cases) {
        Check check;
        json manifest = manifest_for("1.0.12");
        // A null in the table stands for a manifest without the key, not for a key whose value is
        // null.
        if (c.pub_date.is_null()) {
            manifest.erase("pub_date");
        } else {
            manifest["pub_date"] = c.pub_date;
        }
        const auto answer = check.run({serve_manifest(manifest)});
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ((*answer)["published_at"], c.expected) << c.pub_date;
    }
}

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

struct NotesCase {
    const char* name;
    json notes;  // null: the manifest has none
    json answered;
};

// The limit counts code points, not bytes or UTF-16 units: 4000 four-byte characters are 16000
// bytes and 8000 UTF-16 units, yet pass uncut, while 4001 two-byte ones lose exactly one
// character. Empty notes stay an empty string and missing notes become null.
TEST(CheckForUpdate, cuts_the_notes_to_4000_code_points_but_keeps_them_whole_in_pending) {
    const NotesCase cases[] = {
        {"5000 ASCII characters", repeat("a", 5000), repeat("a", 4000)},
        {"4000 four-byte characters", repeat("\xF0\x9F\x98\x80", 4000), repeat("\xF0\x9F\x98\x80", 4000)},
        {"4001 two-byte characters", repeat("\xC3\xA9", 4001), repeat("\xC3\xA9", 4000)},
        {"empty", "", ""},
        {"none", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        Check check;
        json manifest = manifest_for("1.0.12");
        if (c.notes.is_null()) {
            manifest.erase("notes");
        } else {
            manifest["notes"] = c.notes;
        }
        const auto answer = check.run({serve_manifest(manifest)});
        ASSERT_TRUE(answer) << c.name << ": " << answer.error();
        EXPECT_EQ((*answer)["notes"], c.answered) << c.name;
        // The guard is declared after check, so it releases the lock before the state it belongs
        // to is destroyed at the end of the round.
        auto pending = check.state.pending.lock();
        ASSERT_TRUE(pending->has_value());
        // Absent notes have to stay absent in the candidate too, distinct from empty ones.
        EXPECT_EQ((*pending)->notes.has_value(), !c.notes.is_null()) << c.name;
        if (!c.notes.is_null()) {
            EXPECT_EQ(*(*pending)->notes, c.notes.get<std::string>()) << c.name;
        }
    }
}

struct FailingCase {
    const char* name;
    // A function, so that the server route is set up when the case runs and not while the table is
    // built.
    std::function<std::string()> endpoint;
    const char* code;
};

// Two codes split the failures. "offline" covers no connection, no answer in time (4 s of delay
// against the client's 2 s) and a body that is not JSON. "failed" covers an HTTP error status and
// JSON that lacks a version or an entry for this machine. The last case offers 1.0.11, so the
// missing entry is an error even when there is no newer version to install.
TEST(CheckForUpdate, answers_the_error_code_of_a_failed_query_and_keeps_pending) {
    const FailingCase cases[] = {
        {"unreachable", [] { return std::string("https://127.0.0.1:1/{{current_version}}"); }, "offline"},
        {"slow past the time-out",
         [] { return serve_feed(Reply(200, manifest_for("1.0.12").dump()).delayed(4)); }, "offline"},
        {"not json", [] { return serve_feed(Reply(200, "not json")); }, "offline"},
        {"no manifest", [] { return serve_manifest(json{{"notes", "no version"}}); }, "failed"},
        {"404", [] { return serve_feed(Reply(404)); }, "failed"},
        {"503", [] { return serve_feed(Reply(503)); }, "failed"},
        {"no entry for this machine",
         [] {
             json manifest = manifest_for("1.0.11");
             manifest["platforms"].erase("windows-x86_64");
             manifest["platforms"].erase("windows-x86_64-nsis");
             return serve_manifest(manifest);
         },
         "failed"},
    };
    for (const auto& c : cases) {
        Check check;
        // Set before the query so that the last check can tell a kept candidate from one that was
        // cleared.
        check.set_pending("1.0.12");
        const auto answer = check.run({c.endpoint()});
        ASSERT_FALSE(answer) << c.name;
        EXPECT_EQ(answer.error(), c.code) << c.name;
        EXPECT_EQ(check.pending_version(), "1.0.12") << c.name;
    }
}

TEST(CheckForUpdate, answers_failed_when_the_client_cannot_be_built) {
    Check check;
    check.set_pending("1.0.12");
    // Without endpoints the client cannot be built, and the factory's failure has to come back as
    // an answer and not as an exception.
    const auto answer = check.run({});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "failed");
    EXPECT_EQ(check.pending_version(), "1.0.12");
}

// While an install runs, the pending candidate must not change under it. The feed offers 1.0.13,
// so a query that went ahead would show up as a changed pending version.
TEST(CheckForUpdate, answers_busy_while_installing_and_still_records_the_request) {
    Check check;
    check.set_pending("1.0.12");
    check.state.installing.store(true);
    const auto answer = check.run({serve_manifest(manifest_for("1.0.13"))});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "busy");
    // The request is recorded before the busy check turns the call away.
    EXPECT_TRUE(check.state.check_requested.load());
    // Zero clients means the call was refused before any connection could be made.
    EXPECT_EQ(check.clients_made, 0);
    EXPECT_EQ(check.pending_version(), "1.0.12");
}

// Whichever call finishes last decides what is pending, even if it started first and found the
// older version. The steps depend on timing: the slow answer takes 1.5 s, below the client's 2 s
// limit, and the second call has to finish within that delay.
TEST(CheckForUpdate, overlapping_calls_leave_the_result_of_the_one_that_finished_last) {
    auto& server = ReleaseServer::shared();
    // A prefix of its own, so that the request list read below holds nothing from other tests.
    const std::string prefix = server.fresh_target("feed");
    const std::string filled = prefix + kFilledFeedPath;
    const std::string endpoint = server.url(prefix + kFeedPathTemplate);
    Check check;

    // The first call meets a slow feed offering 1.0.12 ...
    server.route(filled, Reply(200, manifest_for("1.0.12").dump()).delayed(1.5));
    std::promise<std::expected<nlohmann::ordered_json, std::string>> first;
    // Runs beside the test thread, which then waits until the server has seen the request.
    // Changing the route before that could give the first call the new feed.
    korvel::host::spawn_task([&, context = check.context({endpoint})]() -> korvel::host::Task<void> {
        first.set_value(co_await korvel_desktop::run_check_for_update(check.state, context));
    });
    while (server.requests(filled).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // ... then the feed changes, and a second call gets 1.0.13 and finishes first.
    server.route(filled, Reply(200, manifest_for("1.0.13").dump()));
    const auto second = check.run({endpoint});
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ((*second)["version"], "1.0.13");
    EXPECT_EQ(check.pending_version(), "1.0.13");

    // Blocks until the slow call is done; the pending version read before this point still belongs
    // to the second call.
    const auto first_answer = first.get_future().get();
    ASSERT_TRUE(first_answer) << first_answer.error();
    EXPECT_EQ((*first_answer)["version"], "1.0.12");
    EXPECT_EQ(check.pending_version(), "1.0.12");
}

}  // namespace
