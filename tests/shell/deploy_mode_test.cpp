#include <gtest/gtest.h>

#include "shell/hooks.hpp"

namespace korvel_desktop {
namespace {

struct DeployModeCase {
    std::vector<std::string> args;
    const char* env;
    DeployMode expected;
};

TEST(DeployMode, ArgumentThenEnvironmentDecide) {
    const DeployModeCase cases[] = {
        {{"korvel-desktop", "--cloud"}, nullptr, DeployMode::Cloud},
        {{"korvel-desktop", "-x", "other", "--cloud"}, nullptr, DeployMode::Cloud},
        {{"--cloud"}, nullptr, DeployMode::Cloud},  // the program's own name counts too
        {{"korvel-desktop", "--Cloud"}, nullptr, DeployMode::Local},
        {{"korvel-desktop", "--cloud=1"}, nullptr, DeployMode::Local},
        {{"korvel-desktop", "--cloudy"}, nullptr, DeployMode::Local},
        {{"korvel-desktop", "-cloud"}, nullptr, DeployMode::Local},
        {{"korvel-desktop", "cloud"}, nullptr, DeployMode::Local},
        {{"korvel-desktop", " --cloud"}, nullptr, DeployMode::Local},
        {{"korvel-desktop", "--Cloud"}, "cloud", DeployMode::Cloud},
        {{"korvel-desktop"}, "cloud", DeployMode::Cloud},
        {{"korvel-desktop"}, "CLOUD", DeployMode::Cloud},
        {{"korvel-desktop"}, "ClOuD", DeployMode::Cloud},
        {{"korvel-desktop"}, " cloud", DeployMode::Local},
        {{"korvel-desktop"}, "cloud ", DeployMode::Local},
        {{"korvel-desktop"}, "clouds", DeployMode::Local},
        {{"korvel-desktop"}, "", DeployMode::Local},
        {{"korvel-desktop"}, "local", DeployMode::Local},
        {{"korvel-desktop"}, "\xff" "loud", DeployMode::Local},
        {{"korvel-desktop"}, nullptr, DeployMode::Local},
        {{"korvel-desktop", "--cloud"}, "local", DeployMode::Cloud},  // nothing forces Local
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += "[" + a + "]";
        EXPECT_EQ(select_deploy_mode(c.args, c.env), c.expected)
            << shown << " env=" << (c.env ? c.env : "(unset)");
    }
}

TEST(CloudAddress, EnvironmentValueIsTakenUnchangedElseTheDefault) {
    EXPECT_EQ(cloud_address("  https://erp.example.com  "), "  https://erp.example.com  ");
    EXPECT_EQ(cloud_address(""), "");
    EXPECT_EQ(cloud_address(nullptr), "https://app.korvel.example");
    EXPECT_EQ(cloud_address("https://bad.\xff"), "https://app.korvel.example");
}

}  // namespace
}  // namespace korvel_desktop
