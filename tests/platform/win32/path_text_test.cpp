// A path's text: its UTF-16 as UTF-8, what is no text replaced.

#include "platform/path_text.hpp"

#include <gtest/gtest.h>

namespace korvel::platform {
namespace {

// Literals are split before b because a hex escape would take it in as one more digit. DC00
// followed by D800 is a pair in the wrong order, so both halves are lone and EF BF BD comes out
// twice.
TEST(PathTextTest, utf16_becomes_utf8_and_each_lone_surrogate_one_replacement_character) {
    struct Case {
        const wchar_t* path;
        const char* text;
    } cases[] = {
        {L"C:\\Program Files\\KORVEL\\server", "C:\\Program Files\\KORVEL\\server"},
        {L"\\\\?\\C:\\K\u00d6RVEL\\\u20ac", "\\\\?\\C:\\K\xC3\x96RVEL\\\xE2\x82\xAC"},
        {L"C:\\\U0001F4E6", "C:\\\xF0\x9F\x93\xA6"},
        {L"C:\\a\xD800" L"b", "C:\\a\xEF\xBF\xBD" "b"},
        {L"C:\\\xDC00\xD800", "C:\\\xEF\xBF\xBD\xEF\xBF\xBD"},
        {L"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(path_text(std::filesystem::path(c.path)), c.text) << c.text;
}

}  // namespace
}  // namespace korvel::platform
