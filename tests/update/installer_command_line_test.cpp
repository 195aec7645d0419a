// The installers' command lines: quoting for the NSIS-style installer, LAUNCHAPPARGS
// escaping for the MSI package, and the argument lists of each install mode.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "update/installer_command_line.hpp"

namespace {

using namespace korvel_desktop;
using Args = std::vector<std::string>;

TEST(NsisArgumentQuoting, wraps_and_escapes_as_the_windows_command_line_reads_it) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"--cloud", "--cloud"},
        {"", R"("")"},
        {R"(C:\My Files\)", R"("C:\My Files\\")"},
        {R"(C:\dir\)", R"(C:\dir\)"},  // not wrapped: the final backslash stays single
        {"/flag", R"("/flag")"},
        {"a\tb", "\"a\tb\""},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(a\"b)", R"(a\\\"b)"},
        {R"(a\\"b)", R"(a\\\\\"b)"},
        {R"(x\y z\\)", R"("x\y z\\\\")"},
        {"--path=C:\\a b", R"("--path=C:\a b")"},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_nsis_argument(c.in), c.out) << c.in;
}

TEST(LaunchAppArgsEscaping, quotes_for_the_msi_property) {
    struct Case {
        std::string in, out;
    };
    // Every quote is doubled, including the wrapping ones, because the result sits inside a quoted
    // property. With a leading "-", only the part after the first "=" is wrapped, so --path=a=b c
    // keeps "--path=" outside. For -x="q", two wrapping quotes and four for the inner one make six
    // on each side.
    const std::vector<Case> cases = {
        {"", R"("""")"},
        {"--cloud", "--cloud"},
        {R"(C:\dir\)", R"(C:\dir\)"},
        {"My Files", R"(""My Files"")"},
        {"--path=C:\\My Files", R"(--path=""C:\My Files"")"},
        {"--path=a=b c", R"(--path=""a=b c"")"},
        {"path=a b", R"(""path=a b"")"},  // no leading "-"
        {R"(a"b)", R"(""a""""b"")"},
        {R"(-x="q")", R"(-x=""""""q"""""")"},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_launch_app_argument(c.in), c.out) << c.in;
}

TEST(NsisInstallerArguments, puts_mode_switches_update_args_and_the_shells_arguments_in_order) {
    // /ARGS is present even when there is nothing to pass on, since start_args held only the
    // program itself.
    EXPECT_EQ(nsis_installer_arguments("passive", {"/opt/korvel/korvel-desktop"}, {}),
              (Args{"/P", "/R", "/UPDATE", "/ARGS"}));
    EXPECT_EQ(nsis_installer_arguments("quiet", {"exe"}, {}), (Args{"/S", "/R", "/UPDATE", "/ARGS"}));
    EXPECT_EQ(nsis_installer_arguments("basicUi", {"exe"}, {}), (Args{"/UPDATE", "/ARGS"}));
    // The shell's "/x" is quoted but the extra "/D=extra" is not: extra installer arguments are
    // appended last and exactly as given.
    EXPECT_EQ(nsis_installer_arguments("passive", {"exe", "--cloud", R"(C:\My Files\)", "/x"}, {"/D=extra"}),
              (Args{"/P", "/R", "/UPDATE", "/ARGS", "--cloud", R"("C:\My Files\\")", R"("/x")", "/D=extra"}));
    // Bytes that are not UTF-8 reach the installer replaced.
    EXPECT_EQ(nsis_installer_arguments("passive", {"exe", "a\xFF"}, {}).back(), "a\xEF\xBF\xBD");
}

TEST(MsiInstallerArguments, puts_the_package_mode_restart_and_launch_properties_in_order) {
    // The launch properties are there even without arguments, and LAUNCHAPPARGS then has an empty
    // value.
    EXPECT_EQ(msi_installer_arguments("/tmp/KORVEL-1.0.12-installer.msi", "passive", {"exe"}, {}),
              (Args{"/i", R"("/tmp/KORVEL-1.0.12-installer.msi")", "/passive", "/promptrestart", "AUTOLAUNCHAPP=True",
                    R"(LAUNCHAPPARGS="")"}));
    // Extra arguments go in unquoted between /promptrestart and the launch properties. The shell's
    // arguments are escaped one by one and joined by spaces, so the empty one still shows as a
    // doubled pair of quotes.
    EXPECT_EQ(msi_installer_arguments("k.msi", "quiet", {"exe", "--cloud", "My Files", ""}, {"REBOOT=R"}),
              (Args{"/i", R"("k.msi")", "/quiet", "/promptrestart", "REBOOT=R", "AUTOLAUNCHAPP=True",
                    R"(LAUNCHAPPARGS="--cloud ""My Files"" """"")"}));
    EXPECT_EQ(msi_installer_arguments("k.msi", "basicUi", {"exe"}, {})[2], "/qb+");
    // The package's path in UTF-8 on every platform, not in a legacy code page.
    EXPECT_EQ(msi_installer_arguments(std::filesystem::path(u8"C:\\Temp\\Gr\u00fc\u00dfe\\k.msi"), "passive", {"exe"}, {})[1],
              "\"C:\\Temp\\Gr\xC3\xBC\xC3\x9F" "e\\k.msi\"");
}

}  // namespace
