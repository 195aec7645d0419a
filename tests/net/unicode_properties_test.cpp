#include "net/unicode_properties.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace korvel::net {
namespace {

std::string code_point_name(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// Code points at the edges of the tables' runs and ranges, and ones where folding and the
// identifier properties are easy to get wrong; these hold in every form of the build.
TEST(UnicodeProperties, folds_the_letters_that_have_a_simple_folding) {
    struct {
        char32_t c;
        char32_t folded;
    } cases[] = {
        {U'A', U'a'},       {U'Z', U'z'},       {U'a', U'a'},      {U'@', U'@'},       {U'[', U'['},
        {0x00C0, 0x00E0},   {0x00D7, 0x00D7},   {0x00DF, 0x00DF},  // × folds to itself, ß has no simple folding
        {0x0100, 0x0101},   {0x0101, 0x0101},   {0x012E, 0x012F},  {0x0130, 0x0130},   // İ: full and Turkic only
        {0x017F, U's'},     {0x00B5, 0x03BC},   {0x03A3, 0x03C3},  {0x03C2, 0x03C3},   {0x1E9E, 0x00DF},
        {0x212A, U'k'},     {0x2126, 0x03C9},   {0x10400, 0x10428}, {0x1E921, 0x1E943}, {0x1E922, 0x1E922},
        {0x1E944, 0x1E944}, {0x10FFFF, 0x10FFFF}, {0x110000, 0x110000}, {0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(simple_case_fold(c.c), c.folded) << code_point_name(c.c);
    }
}

TEST(UnicodeProperties, tells_identifier_start_and_continue_apart) {
    struct {
        char32_t c;
        bool start;
        bool cont;
    } cases[] = {
        {U'a', true, true},       {U'Z', true, true},      {U'0', false, true},      {U'_', false, true},
        {U'$', false, false},     {U'-', false, false},    {U' ', false, false},     {0x00AA, true, true},
        {0x00B7, false, true},    {0x0300, false, true},   {0x2118, true, true},     {0x212E, true, true},
        {0x4E00, true, true},     {0x1F600, false, false},  {0x2E2F, false, false},   {0x309B, true, true},
        {0x20000, true, true},    {0xE0100, false, true},  {0x10FFFF, false, false}, {0x110000, false, false},
        {0xFFFFFFFF, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_id_start(c.c), c.start) << code_point_name(c.c);
        EXPECT_EQ(is_id_continue(c.c), c.cont) << code_point_name(c.c);
    }
}

}  // namespace
}  // namespace korvel::net
