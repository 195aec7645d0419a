#include <gtest/gtest.h>

#include "shell/commands.hpp"

namespace korvel_desktop {
namespace {

std::string link_of_length(std::size_t total) {
    std::string head = "https://korvel.example/";
    return head + std::string(total - head.size(), 'a');
}

TEST(ExternalLinks, PolicyAdmitsOnlyHttpsLinksToTheListedHosts) {
    struct Case {
        std::string input;
        std::optional<std::string> opened;  // what the launcher receives; nothing: "not_allowed"
    };
    const Case cases[] = {
        {"https://korvel.example/help", "https://korvel.example/help"},
        {"https://www.korvel.example/a?b=c#d", "https://www.korvel.example/a?b=c#d"},
        {"https://portal.korvel.example/", "https://portal.korvel.example/"},
        {"https://accounts.korvel.example/login", "https://accounts.korvel.example/login"},
        {"https://wa.me/15551234567", "https://wa.me/15551234567"},
        {"https://api.whatsapp.com/send?phone=1", "https://api.whatsapp.com/send?phone=1"},
        {"HTTPS://korvel.example/x", "https://korvel.example/x"},
        {"https://KORVEL.Example/x", "https://korvel.example/x"},
        {"https://korvel.example:443/x", "https://korvel.example/x"},
        {"https://korvel.example", "https://korvel.example/"},
        {"https://korvel.example/a b", "https://korvel.example/a%20b"},
        {"  https://korvel.example/x \n", "https://korvel.example/x"},
        {"https://korvel.example:8443/x", std::nullopt},
        {"http://korvel.example/x", std::nullopt},
        {"https://user@korvel.example/", std::nullopt},
        {"https://user:secret@korvel.example/", std::nullopt},
        {"https://:secret@korvel.example/", std::nullopt},
        {"https://sub.korvel.example/", std::nullopt},
        {"https://korvel.example./", std::nullopt},
        {"https://evilkorvel.example/", std::nullopt},
        {"https://korvel.example.evil.com/", std::nullopt},
        {"https://192.0.2.1/", std::nullopt},
        {"https://[::1]/", std::nullopt},
        {"korvel.example/x", std::nullopt},
        {"", std::nullopt},
        {"mailto:a@korvel.example", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(external_link_target(c.input), c.opened) << c.input;
    }
}

TEST(ExternalLinks, LengthLimitCountsUtf8BytesBeforeParsing) {
    EXPECT_EQ(external_link_target(link_of_length(2048)), link_of_length(2048));
    EXPECT_FALSE(external_link_target(link_of_length(2049)));
    // "é" is two bytes: 2048 characters, 2049 bytes.
    std::string accented = link_of_length(2048);
    accented.back() = '\xc3';
    accented += '\xa9';
    EXPECT_EQ(accented.size(), 2049u);
    EXPECT_FALSE(external_link_target(accented));
    // Blanks around the link count too.
    EXPECT_FALSE(external_link_target(" " + link_of_length(2048)));
    EXPECT_TRUE(external_link_target(" " + link_of_length(2047)));
}

TEST(ExternalLinks, HostsAreComparedWholeAndCaseSensitively) {
    EXPECT_TRUE(is_allowed_external_host("korvel.example"));
    EXPECT_FALSE(is_allowed_external_host("KORVEL.example"));
    EXPECT_FALSE(is_allowed_external_host("korvel.exampl"));
    EXPECT_FALSE(is_allowed_external_host(""));
}

}  // namespace
}  // namespace korvel_desktop
