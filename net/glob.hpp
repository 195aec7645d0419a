#pragma once
// Glob patterns for window labels: "*" (any run, also empty), "?" (one character), "[...]" (one
// character of a set, with ranges "a-z" and "!" for negation; a "]" first in the set and a "-"
// first or last in it are literal). A pattern matches the whole label, case-sensitively:
// "main" matches "main" only, never "Main", "main2" or " main".

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::net {

struct GlobError {
    std::string message;
};

class Glob {
public:
    static std::expected<Glob, GlobError> compile(std::string_view pattern);

    bool matches(std::string_view label) const;

private:
    struct Range {
        char32_t first;
        char32_t last;
    };
    struct Item {
        enum class Kind { Literal, AnyOne, AnyRun, Set };
        Kind kind = Kind::Literal;
        char32_t literal = 0;
        bool negated = false;
        std::vector<Range> ranges;

        bool matches_one(char32_t c) const;
    };

    std::vector<Item> items_;
};

}  // namespace korvel::net
