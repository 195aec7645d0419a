// The runtime library's name rule: the same on every platform.
#include <gtest/gtest.h>

#include "backend/bundle_search.hpp"

namespace korvel_desktop {
namespace {

TEST(BundleSearchTest, runtime_library_names) {
    struct Case {
        const char* name;
        bool matches;
    } cases[] = {
        {"python312.dll", true},
        {"PYTHON313.DLL", true},
        {"Python30.Dll", true},
        {"python3999999.dll", true},
        {"python3.dll", false},       // no digit after python3
        {"python3t.dll", false},
        {"python312_d.dll", false},
        {"python312.dll.bak", false},
        {"xpython312.dll", false},
        {"python312.dl", false},
        {"python2.dll", false},
        {"python3\xd9\xa1\xd9\xa2.dll", false},  // Arabic-Indic digits are no ASCII digits
        {"python3\xff.dll", false},              // ill-formed UTF-8
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_runtime_library_name(c.name), c.matches) << c.name;
}

}  // namespace
}  // namespace korvel_desktop
