/*
 * Turns a pattern into a flat list of items and tests whole labels against it. compile() decodes
 * the pattern and emits one item per literal, "?", run of stars or bracket set, failing on an
 * unclosed set or a reversed range. matches() then walks items and label together, asking
 * matches_one() about single characters and handling stars itself. Both sides are decoded to
 * UTF-32 first, so "?" takes one code point, not one byte.
 */
#include "net/glob.hpp"

#include "net/utf8.hpp"

namespace korvel::net {

std::expected<Glob, GlobError> Glob::compile(std::string_view pattern) {
    std::u32string p = utf8_decode(pattern);
    Glob glob;
    for (std::size_t i = 0; i < p.size(); ++i) {
        Item item;
        switch (p[i]) {
            case U'*':
                // Consecutive stars match what one star matches.
                if (!glob.items_.empty() && glob.items_.back().kind == Item::Kind::AnyRun) continue;
                item.kind = Item::Kind::AnyRun;
                break;
            case U'?':
                item.kind = Item::Kind::AnyOne;
                break;
            case U'[': {
                item.kind = Item::Kind::Set;
                std::size_t j = i + 1;
                if (j < p.size() && p[j] == U'!') {
                    item.negated = true;
                    ++j;
                }
                // Taken after any "!", so "]" is literal in first place for both "[]a]" and
                // "[!]a]".
                std::size_t set_start = j;
                bool closed = false;
                while (j < p.size()) {
                    if (p[j] == U']' && j != set_start) {
                        closed = true;
                        break;
                    }
                    char32_t first = p[j];
                    // A "-" makes a range only with a character other than "]" after it: "[a-z]"
                    // gives one range, "[a-]" gives the single characters "a" and "-".
                    if (j + 2 < p.size() && p[j + 1] == U'-' && p[j + 2] != U']') {
                        char32_t last = p[j + 2];
                        if (last < first) {
                            return std::unexpected(GlobError{"invalid glob \"" + std::string(pattern) +
                                                             "\": range out of order"});
                        }
                        item.ranges.push_back({first, last});
                        j += 3;
                    } else {
                        item.ranges.push_back({first, first});
                        ++j;
                    }
                }
                if (!closed) {
                    return std::unexpected(GlobError{"invalid glob \"" + std::string(pattern) + "\": unclosed ["});
                }
                // Stops on the closing "]"; the loop's own increment steps past it.
                i = j;
                break;
            }
            default:
                item.literal = p[i];
                break;
        }
        glob.items_.push_back(std::move(item));
    }
    return glob;
}

bool Glob::Item::matches_one(char32_t c) const {
    switch (kind) {
        case Kind::Literal:
            return c == literal;
        case Kind::AnyOne:
            return true;
        case Kind::Set: {
            bool in_set = false;
            for (const Range& range : ranges) {
                if (c >= range.first && c <= range.last) {
                    in_set = true;
                    break;
                }
            }
            // Negation flips the result, so "[!a-c]" rejects "b" and accepts "d".
            return in_set != negated;
        }
        case Kind::AnyRun:
            break;
    }
    return false;
}

bool Glob::matches(std::string_view label) const {
    std::u32string s = utf8_decode(label);
    // Each item but "*" takes exactly one character, so on a mismatch it is enough to let the last
    // "*" take one more character and retry from there: O(items x label) at worst, no recursion.
    std::size_t item = 0;
    std::size_t pos = 0;
    std::size_t star_item = std::string::npos;
    std::size_t star_pos = 0;
    while (pos < s.size()) {
        if (item < items_.size() && items_[item].kind == Item::Kind::AnyRun) {
            // The star first takes nothing. Recording it replaces any earlier star as the retry
            // point.
            star_item = item++;
            star_pos = pos;
        } else if (item < items_.size() && items_[item].matches_one(s[pos])) {
            ++item;
            ++pos;
        } else if (star_item != std::string::npos) {
            // With "*ab" on "aab", "b" fails at position 1; the star takes the first "a", and
            // matching restarts at "ab" and succeeds.
            item = star_item + 1;
            pos = ++star_pos;
        } else {
            return false;
        }
    }
    while (item < items_.size() && items_[item].kind == Item::Kind::AnyRun) ++item;
    // Leftover items other than stars still need a character, so "main?" fails on "main" while
    // "main*" matches.
    return item == items_.size();
}

}  // namespace korvel::net
