/*
 * Compiles a part list into linked nodes and runs them over code points by depth-first
 * backtracking. build() works from the last part to the first, since a node stores its successor's
 * index, which must already exist; loops are closed afterwards by patching. match() follows next
 * links from start_, keeps second choices and capture undo records on one explicit stack, and
 * returns at the first Accept reached at the end of the input. When case is ignored, both sides
 * fold: build() the literals and delimiter, match() the input.
 */
#include "net/url_pattern_matcher.hpp"

#include <cstdint>

#include "net/unicode_properties.hpp"
#include "net/utf8.hpp"

namespace korvel::net {

namespace {

// ECMAScript's Canonicalize for the "vi" flags: simple case folding.
char32_t fold(char32_t c) { return simple_case_fold(c); }

// Folds one code point to one code point, so an offset in the folded text is the same offset in
// the original. match() relies on this for its captures.
std::u32string fold_all(std::u32string_view s) {
    std::u32string out(s);
    for (char32_t& c : out) c = fold(c);
    return out;
}

// "." without the s flag matches every code point but these.
bool is_line_terminator(char32_t c) { return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029; }

}  // namespace

// Returns an index, not a reference, because nodes_ may reallocate on a later append. Nodes are
// never removed, so the index stays good for links and patching.
int PartListMatcher::add(Node node) {
    nodes_.push_back(std::move(node));
    return static_cast<int>(nodes_.size() - 1);
}

PartListMatcher PartListMatcher::build(const std::vector<Part>& part_list, const PatternOptions& options) {
    PartListMatcher m;
    m.ignore_case_ = options.ignore_case;
    std::u32string delimiter = utf8_decode(options.delimiter_code_point);
    // With no delimiter, has_delimiter_ stays false and a NotDelimiter node takes any code point.
    // Otherwise only the first code point counts, folded like the input it is compared with.
    if (!delimiter.empty()) {
        m.has_delimiter_ = true;
        m.delimiter_ = m.ignore_case_ ? fold(delimiter.front()) : delimiter.front();
    }

    using Kind = Node::Kind;
    auto literal = [&](std::string_view text, int next) {
        std::u32string code_points = utf8_decode(text);
        // Empty text adds no node: the successor itself becomes the entry, so callers can pass an
        // empty prefix or suffix.
        if (code_points.empty()) return next;
        if (m.ignore_case_) code_points = fold_all(code_points);
        Node n{Kind::Literal, next, -1, std::move(code_points), 0};
        return m.add(std::move(n));
    };
    auto split = [&](int first, int second) { return m.add(Node{Kind::Split, first, second, {}, 0}); };
    auto save = [&](int slot, int next) { return m.add(Node{Kind::Save, next, -1, {}, slot}); };
    // A greedy loop over one class: [class]* or, with at_least_one, [class]+.
    auto greedy_loop = [&](Kind cls, int exit, bool at_least_one) {
        // The split and the step point at each other, so the split starts with -1 and is patched
        // once the step exists. Trying the step before the exit makes the loop greedy; entering at
        // the step forces one code point.
        int loop = split(-1, exit);
        int step = m.add(Node{cls, loop, -1, {}, 0});
        m.nodes_[loop].next = step;
        return at_least_one ? step : loop;
    };
    // "[^d]+?": one code point, then leave as early as possible.
    auto lazy_segment = [&](int exit) {
        int step = m.add(Node{Kind::NotDelimiter, -1, -1, {}, 0});
        // The exit comes first, the reverse of greedy_loop, so another code point is taken only
        // after the rest has failed.
        int loop = split(exit, step);
        m.nodes_[step].next = loop;
        return step;
    };
    // The part's regexp value as it appears un-quantified: "[^d]+?" or ".*"; nonempty forces ".+"
    // where the expression's empty-iteration rule forbids an empty match.
    auto wildcard = [&](PartType type, int exit, bool nonempty) {
        return type == PartType::SegmentWildcard ? lazy_segment(exit) : greedy_loop(Kind::Dot, exit, nonempty);
    };

    std::size_t groups = 0;
    // Counted up front because the main loop runs backwards and numbers groups downwards. With
    // three groups the last gets number 2, and so slots 4 and 5.
    for (const Part& part : part_list) {
        if (part.type != PartType::FixedText) ++groups;
    }
    m.group_count_ = groups;

    int next = m.add(Node{Kind::Accept, -1, -1, {}, 0});
    std::size_t group = groups;
    for (auto it = part_list.rbegin(); it != part_list.rend(); ++it) {
        const Part& part = *it;
        if (part.type == PartType::FixedText) {
            // "V", "(?:V)?", "(?:V)*", "(?:V)+"; an empty V (a value the encoding callback emptied)
            // matches the empty string whatever the modifier.
            if (part.value.empty()) continue;
            switch (part.modifier) {
                case PartModifier::None:
                    next = literal(part.value, next);
                    break;
                case PartModifier::Optional:
                    next = split(literal(part.value, next), next);
                    break;
                case PartModifier::ZeroOrMore:
                case PartModifier::OneOrMore: {
                    // The literal leads back to this split, which tries another copy before
                    // leaving. ZeroOrMore enters at the split, OneOrMore at the literal, so the
                    // latter needs one copy.
                    int loop = split(-1, next);
                    int body = literal(part.value, loop);
                    m.nodes_[loop].next = body;
                    next = part.modifier == PartModifier::ZeroOrMore ? loop : body;
                    break;
                }
            }
            continue;
        }

        --group;
        int open_slot = static_cast<int>(2 * group);
        int close_slot = open_slot + 1;
        bool segment = part.type == PartType::SegmentWildcard;
        Kind cls = segment ? Kind::NotDelimiter : Kind::Dot;

        if (part.prefix.empty() && part.suffix.empty()) {
            int close = save(close_slot, next);
            switch (part.modifier) {
                case PartModifier::None:  // "(R)"
                    next = save(open_slot, wildcard(part.type, close, false));
                    break;
                case PartModifier::Optional:  // "(R)?": an empty R is no iteration at all
                    // The second branch bypasses both saves, so with no input left the group stays
                    // unset, whereas ZeroOrMore below records an empty range.
                    next = split(save(open_slot, wildcard(part.type, close, true)), next);
                    break;
                case PartModifier::ZeroOrMore:  // "((?:R)*)": the longest run first
                    next = save(open_slot, greedy_loop(cls, close, false));
                    break;
                case PartModifier::OneOrMore:  // "((?:R)+)": only the first iteration may be empty
                    next = save(open_slot, greedy_loop(cls, close, segment));
                    break;
            }
            continue;
        }

        // With a prefix P or suffix X at least one of them is nonempty, so no iteration is empty.
        int tail = literal(part.suffix, next);
        int close = save(close_slot, tail);
        switch (part.modifier) {
            case PartModifier::None:  // "(?:P(R)X)"
            case PartModifier::Optional: {  // "(?:P(R)X)?"
                int group_entry = literal(part.prefix, save(open_slot, wildcard(part.type, close, false)));
                next = part.modifier == PartModifier::Optional ? split(group_entry, next) : group_entry;
                break;
            }
            case PartModifier::ZeroOrMore:  // "(?:P((?:R)(?:XP(?:R))*)X)?"
            case PartModifier::OneOrMore: {  // "(?:P((?:R)(?:XP(?:R))*)X)"
                // Both saves lie outside the repetition, so the group spans all iterations and the
                // text between them. With prefix "(", suffix ")", delimiter "/" and a segment
                // wildcard under +, "(a)(b)" opens at 1, crosses ")(" to 4 and closes at 5,
                // capturing "a)(b".
                int loop = split(-1, close);
                int repeat = literal(part.suffix + part.prefix, wildcard(part.type, loop, false));
                m.nodes_[loop].next = repeat;
                int group_entry = literal(part.prefix, save(open_slot, wildcard(part.type, loop, false)));
                next = part.modifier == PartModifier::ZeroOrMore ? split(group_entry, next) : group_entry;
                break;
            }
        }
    }
    m.start_ = next;
    return m;
}

std::optional<PartListMatcher::Captures> PartListMatcher::match(std::u32string_view original) const {
    if (start_ < 0) return std::nullopt;  // default-constructed: matches nothing
    std::u32string folded;
    std::u32string_view input = original;
    if (ignore_case_) {
        folded = fold_all(original);
        input = folded;
    }
    const std::size_t n = input.size();
    // Positions run from 0 to n inclusive. Five nodes and 12 code points need 5 * 13 = 65 bits,
    // rounded up to two words.
    const std::size_t width = n + 1;

    // visited[node * width + position]: that state was entered before; as the rest of the program
    // cannot depend on the path, the earlier visit has already failed (or is still open on a path
    // that only comes back through consuming input).
    std::vector<std::uint64_t> visited((nodes_.size() * width + 63) / 64, 0);
    std::vector<std::ptrdiff_t> slots(2 * group_count_, -1);

    struct Frame {
        int node;  // -1: restore slots[slot] to old
        std::size_t position;
        int slot;
        std::ptrdiff_t old;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{start_, 0, 0, 0});

    while (!stack.empty()) {
        Frame frame = stack.back();
        stack.pop_back();
        if (frame.node < 0) {
            // An undo record lies above the branches stacked before its save, so those branches
            // resume with the slot values they started from.
            slots[frame.slot] = frame.old;
            continue;
        }
        int node = frame.node;
        std::size_t position = frame.position;
        while (true) {
            std::size_t key = static_cast<std::size_t>(node) * width + position;
            std::uint64_t bit = std::uint64_t{1} << (key % 64);
            if (visited[key / 64] & bit) break;
            visited[key / 64] |= bit;

            const Node& current = nodes_[node];
            bool advanced = false;
            switch (current.kind) {
                case Node::Kind::Literal:
                    // position never exceeds n, so substr cannot throw; near the end it returns a
                    // shorter piece, which compares unequal.
                    if (input.substr(position, current.literal.size()) == current.literal) {
                        position += current.literal.size();
                        advanced = true;
                    }
                    break;
                case Node::Kind::NotDelimiter:
                    if (position < n && (!has_delimiter_ || input[position] != delimiter_)) {
                        ++position;
                        advanced = true;
                    }
                    break;
                case Node::Kind::Dot:
                    if (position < n && !is_line_terminator(input[position])) {
                        ++position;
                        advanced = true;
                    }
                    break;
                case Node::Kind::Split:
                    stack.push_back(Frame{current.alt, position, 0, 0});
                    advanced = true;
                    break;
                case Node::Kind::Save:
                    stack.push_back(Frame{-1, 0, current.slot, slots[current.slot]});
                    slots[current.slot] = static_cast<std::ptrdiff_t>(position);
                    advanced = true;
                    break;
                case Node::Kind::Accept:
                    // Stopping short of the end counts as a failed path, and the next stacked
                    // branch is tried.
                    if (position == n) {
                        Captures captures(group_count_);
                        for (std::size_t g = 0; g < group_count_; ++g) {
                            // A group the path skipped still holds -1 and stays nullopt; one that
                            // matched nothing has two equal, non-negative ends and yields an empty
                            // range.
                            if (slots[2 * g] >= 0 && slots[2 * g + 1] >= 0) {
                                captures[g] = std::pair{static_cast<std::size_t>(slots[2 * g]),
                                                        static_cast<std::size_t>(slots[2 * g + 1])};
                            }
                        }
                        return captures;
                    }
                    break;
            }
            if (!advanced) break;
            node = current.next;
        }
    }
    return std::nullopt;
}

}  // namespace korvel::net
