#pragma once
// Matching a component's part list without a regular-expression engine.
//
// The URL Pattern Standard turns a part list into an ECMAScript regular expression
// (https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list) and runs it.
// For part lists without regexp parts that expression only ever contains literals, the segment
// wildcard "[^d]+?", the full wildcard ".*", groups and the modifiers ?, *, +. We build the same
// expression as a small backtracking program whose branches are tried in the order the ECMAScript
// matcher tries them, so the first match found, and so every group value, is the one the regular
// expression gives. Because the expression has no back-references, whether the rest of the program
// matches from a (node, position) state never depends on how it was reached: each state is explored
// at most once, so a match costs at most (nodes x (input length + 1)) steps, never exponential time.

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "net/url_pattern_parser.hpp"

namespace korvel::net {

class PartListMatcher {
public:
    // One entry per group (named or numbered part, in part-list order): [begin, end) in code points,
    // or nullopt when the group did not take part in the match (the regular expression's undefined).
    using Captures = std::vector<std::optional<std::pair<std::size_t, std::size_t>>>;

    // part_list must hold no regexp parts.
    static PartListMatcher build(const std::vector<Part>& part_list, const PatternOptions& options);

    // Anchored at both ends, like the standard's "^...$".
    std::optional<Captures> match(std::u32string_view input) const;

    std::size_t group_count() const { return group_count_; }

private:
    struct Node {
        enum class Kind : unsigned char { Literal, NotDelimiter, Dot, Split, Save, Accept };
        Kind kind = Kind::Accept;
        int next = -1;  // Split: the branch tried first
        int alt = -1;   // Split: the branch tried when the first fails
        std::u32string literal;
        int slot = 0;   // Save: 2 * group for the start, 2 * group + 1 for the end
    };

    int add(Node node);

    std::vector<Node> nodes_;
    int start_ = -1;
    std::size_t group_count_ = 0;
    bool ignore_case_ = false;
    bool has_delimiter_ = false;
    char32_t delimiter_ = 0;
};

}  // namespace korvel::net
