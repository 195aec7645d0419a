// Who may call what, as the compiled-in table answers the bridge's check.

#include <gtest/gtest.h>

#include <string>

#include "config/permission_table.hpp"
#include "net/url.hpp"

namespace korvel_desktop {
namespace {

using korvel::host::CallerEmbedded;
using korvel::host::CallerOrigin;
using korvel::host::CallerRemote;
using korvel::host::resolve_grants;

// These are the app's own commands, whose table keys have no group and bar in front.
const char* const kPageCommands[] = {"check_for_update",        "focus_window",   "install_update", "open_external",
                                     "set_print_dialog_active", "update_progress"};

class PermissionTableCheck : public ::testing::Test {
protected:
    // Googletest builds a new fixture for each test, and the table is const, so a test that needs
    // another table has to change a copy.
    const korvel::host::PermissionTable table = build_permission_table();

    // How many grants admit the call; 0 when it is refused.
    std::size_t admitted(std::string_view command, std::string_view window, const CallerOrigin& caller) const {
        // The same label is passed for both label arguments. A refusal is an empty result and an
        // admitted call must bring at least one grant, so 0 can stand for refused.
        const auto grants = resolve_grants(table, command, window, window, caller);
        if (!grants) return 0;
        EXPECT_FALSE(grants->empty()) << command;
        return grants->size();
    }
    std::size_t admitted_from(std::string_view command, std::string_view window, const char* address) const {
        const auto url = korvel::net::Url::parse(address);
        // A mistyped address has to be reported here, because the 0 returned for it would
        // otherwise pass as the expected refusal.
        EXPECT_TRUE(url) << address;
        // CallerRemote holds a pointer to the URL, so url must live until admitted returns.
        return url ? admitted(command, window, CallerRemote{&*url}) : 0;
    }
};

TEST_F(PermissionTableCheck, page_commands_are_for_the_loader_page_and_the_backend_in_window_main) {
    for (const char* command : kPageCommands) {
        // The table holds two grants for each of these commands, but only the one for the caller's
        // own origin may match, hence 1 and not 2.
        EXPECT_EQ(admitted(command, "main", CallerEmbedded{}), 1u) << command;
        EXPECT_EQ(admitted_from(command, "main", "http://127.0.0.1:18181/"), 1u) << command;
        EXPECT_EQ(admitted_from(command, "main", "http://127.0.0.1:18181/app/orders?id=7#top"), 1u) << command;
        for (const char* elsewhere : {"http://127.0.0.1:18182/", "https://127.0.0.1:18181/", "http://localhost:18181/",
                                      "http://127.0.0.2:18181/", "https://app.korvel.example/"}) {
            // The addresses differ from the backend's in port, scheme or host. Even localhost is
            // refused, so host names are not resolved before the comparison.
            EXPECT_EQ(admitted_from(command, "main", elsewhere), 0u) << command << " from " << elsewhere;
        }
        EXPECT_EQ(admitted(command, "other", CallerEmbedded{}), 0u) << command;
        // The label main-2 shows that the window pattern must match the whole label, not just its
        // beginning.
        EXPECT_EQ(admitted_from(command, "main-2", "http://127.0.0.1:18181/"), 0u) << command;
    }
}

TEST_F(PermissionTableCheck, page_functions_of_the_default_sets_are_for_the_loader_page_alone) {
    for (const char* function : {"window|title", "app|version", "event|listen", "path|join", "webview|webview_size"}) {
        EXPECT_EQ(admitted(function, "main", CallerEmbedded{}), 1u) << function;
        EXPECT_EQ(admitted_from(function, "main", "http://127.0.0.1:18181/"), 0u) << function;
        EXPECT_EQ(admitted(function, "other", CallerEmbedded{}), 0u) << function;
    }
    // Outside the default sets, and names the table does not know.
    for (const char* command : {"webview|print", "app|app_hide", "webview|create_webview_window", "window", "",
                                "check_for_update ", "Check_for_update", "window|title|x"}) {
        // Names are looked up exactly: a trailing space, a capital letter or an extra |x part is
        // enough to miss the entry.
        EXPECT_EQ(admitted(command, "main", CallerEmbedded{}), 0u) << '"' << command << '"';
    }
}

TEST_F(PermissionTableCheck, a_deny_entry_refuses_its_origin_what_an_allow_entry_grants) {
    auto table_with_deny = table;
    // The reference points into the copy's allowed map. Adding to denied below leaves it valid.
    const auto& allowed = table_with_deny.allowed.at("open_external");
    ASSERT_EQ(allowed.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<korvel::host::RemoteOrigin>(allowed[1].origin));
    // The backend's grant, repeated as a deny entry: the loader page keeps the command.
    table_with_deny.denied["open_external"].push_back(allowed[1]);
    const auto backend = korvel::net::Url::parse("http://127.0.0.1:18181/");
    ASSERT_TRUE(backend);
    // The allow entry is still in the table, so this refusal shows that a matching deny wins. The
    // next two checks show that it reaches neither another origin nor another command.
    EXPECT_FALSE(resolve_grants(table_with_deny, "open_external", "main", "main", CallerRemote{&*backend}));
    EXPECT_TRUE(resolve_grants(table_with_deny, "open_external", "main", "main", CallerEmbedded{}));
    EXPECT_TRUE(resolve_grants(table_with_deny, "focus_window", "main", "main", CallerRemote{&*backend}));
}

}  // namespace
}  // namespace korvel_desktop
