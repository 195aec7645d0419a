#include "net/url_pattern_parser.hpp"

#include <optional>

#include "net/url_pattern_tokenizer.hpp"
#include "net/utf8.hpp"
#include "support/ascii.hpp"

namespace korvel::net {

namespace {


std::unexpected<UrlPatternError> type_error(std::string message) {
    return std::unexpected(UrlPatternError{std::move(message)});
}

// https://urlpattern.spec.whatwg.org/#pattern-parser
class PatternParser {
public:
    PatternParser(std::vector<Token> token_list, const EncodingCallback& encoding_callback, std::string segment_wildcard_regexp)
        : token_list_(std::move(token_list)),
          encoding_callback_(encoding_callback),
          segment_wildcard_regexp_(std::move(segment_wildcard_regexp)) {}

    std::expected<std::vector<Part>, UrlPatternError> run(const PatternOptions& options);

private:
    // https://urlpattern.spec.whatwg.org/#try-to-consume-a-token
    const Token* try_to_consume_token(TokenType type) {
        // 1. Assert: parser's index is less than parser's token list size.
        // 2. Let next token be parser's token list[parser's index].
        const Token& next_token = token_list_[index_];
        // 3. If next token's type is not type return null.
        if (next_token.type != type) return nullptr;
        // 4. Increment parser's index by 1.
        ++index_;
        // 5. Return next token.
        return &next_token;
    }

    // https://urlpattern.spec.whatwg.org/#try-to-consume-a-modifier-token
    const Token* try_to_consume_modifier_token() {
        // 1. Let token be the result of running try to consume a token given parser and "other-modifier".
        // 2. If token is not null, then return token.
        if (const Token* token = try_to_consume_token(TokenType::OtherModifier)) return token;
        // 3. Set token to the result of running try to consume a token given parser and "asterisk".
        // 4. Return token.
        return try_to_consume_token(TokenType::Asterisk);
    }

    // https://urlpattern.spec.whatwg.org/#try-to-consume-a-regexp-or-wildcard-token
    const Token* try_to_consume_regexp_or_wildcard_token(const Token* name_token) {
        // 1. Let token be the result of running try to consume a token given parser and "regexp".
        const Token* token = try_to_consume_token(TokenType::Regexp);
        // 2. If name token is null and token is null, then set token to the result of running try to
        //    consume a token given parser and "asterisk".
        if (name_token == nullptr && token == nullptr) token = try_to_consume_token(TokenType::Asterisk);
        // 3. Return token.
        return token;
    }

    // https://urlpattern.spec.whatwg.org/#consume-a-required-token
    std::expected<const Token*, UrlPatternError> consume_required_token(TokenType type) {
        // 1. Let result be the result of running try to consume a token given parser and type.
        const Token* result = try_to_consume_token(type);
        // 2. If result is null, then throw a TypeError.
        if (result == nullptr) {
            return type_error("invalid pattern: unexpected token at position " +
                              std::to_string(token_list_[index_].index));
        }
        // 3. Return result.
        return result;
    }

    // https://urlpattern.spec.whatwg.org/#consume-text
    std::string consume_text() {
        // 1. Let result be the empty string.
        std::string result;
        // 2. While true:
        while (true) {
            // 1. Let token be the result of running try to consume a token given parser and "char".
            const Token* token = try_to_consume_token(TokenType::Char);
            // 2. If token is null, then set token to the result of running try to consume a token given
            //    parser and "escaped-char".
            if (token == nullptr) token = try_to_consume_token(TokenType::EscapedChar);
            // 3. If token is null, then break.
            if (token == nullptr) break;
            // 4. Append token's value to the end of result.
            result += token->value;
        }
        // 3. Return result.
        return result;
    }

    // https://urlpattern.spec.whatwg.org/#maybe-add-a-part-from-the-pending-fixed-value
    std::expected<void, UrlPatternError> maybe_add_part_from_pending_fixed_value() {
        // 1. If parser's pending fixed value is the empty string, then return.
        if (pending_fixed_value_.empty()) return {};
        // 2. Let encoded value be the result of running parser's encoding callback given parser's pending
        //    fixed value.
        auto encoded_value = encoding_callback_(pending_fixed_value_);
        if (!encoded_value) return std::unexpected(encoded_value.error());
        // 3. Set parser's pending fixed value to the empty string.
        pending_fixed_value_.clear();
        // 4. Let part be a new part whose type is "fixed-text", value is encoded value, and modifier is "none".
        // 5. Append part to parser's part list.
        part_list_.push_back(Part{PartType::FixedText, std::move(*encoded_value), PartModifier::None, {}, {}, {}});
        return {};
    }

    // https://urlpattern.spec.whatwg.org/#add-a-part
    std::expected<void, UrlPatternError> add_part(std::string prefix, const Token* name_token,
                                                  const Token* regexp_or_wildcard_token, std::string suffix,
                                                  const Token* modifier_token);

    // https://urlpattern.spec.whatwg.org/#is-a-duplicate-name
    bool is_duplicate_name(const std::string& name) const {
        // 1. For each part of parser's part list: if part's name is name, then return true.
        for (const Part& part : part_list_) {
            if (part.name == name) return true;
        }
        // 2. Return false.
        return false;
    }

    std::vector<Token> token_list_;
    const EncodingCallback& encoding_callback_;
    std::string segment_wildcard_regexp_;
    std::vector<Part> part_list_;
    std::string pending_fixed_value_;
    std::size_t index_ = 0;
    unsigned next_numeric_name_ = 0;
};

std::expected<void, UrlPatternError> PatternParser::add_part(std::string prefix, const Token* name_token,
                                                             const Token* regexp_or_wildcard_token,
                                                             std::string suffix, const Token* modifier_token) {
    // 1. Let modifier be "none".
    PartModifier modifier = PartModifier::None;
    // 2. If modifier token is not null:
    if (modifier_token != nullptr) {
        // 1. If modifier token's value is "?" then set modifier to "optional".
        // 2. Otherwise if modifier token's value is "*" then set modifier to "zero-or-more".
        // 3. Otherwise if modifier token's value is "+" then set modifier to "one-or-more".
        if (modifier_token->value == "?") {
            modifier = PartModifier::Optional;
        } else if (modifier_token->value == "*") {
            modifier = PartModifier::ZeroOrMore;
        } else if (modifier_token->value == "+") {
            modifier = PartModifier::OneOrMore;
        }
    }
    // 3. If name token is null and regexp or wildcard token is null and modifier is "none":
    if (name_token == nullptr && regexp_or_wildcard_token == nullptr && modifier == PartModifier::None) {
        // 1. Append prefix to the end of parser's pending fixed value.
        pending_fixed_value_ += prefix;
        // 2. Return.
        return {};
    }
    // 4. Run maybe add a part from the pending fixed value given parser.
    if (auto r = maybe_add_part_from_pending_fixed_value(); !r) return r;
    // 5. If name token is null and regexp or wildcard token is null:
    if (name_token == nullptr && regexp_or_wildcard_token == nullptr) {
        // 1. Assert: suffix is the empty string.
        // 2. If prefix is the empty string, then return.
        if (prefix.empty()) return {};
        // 3. Let encoded value be the result of running parser's encoding callback given prefix.
        auto encoded_value = encoding_callback_(prefix);
        if (!encoded_value) return std::unexpected(encoded_value.error());
        // 4. Let part be a new part whose type is "fixed-text", value is encoded value, and modifier is
        //    modifier.
        // 5. Append part to parser's part list.
        part_list_.push_back(Part{PartType::FixedText, std::move(*encoded_value), modifier, {}, {}, {}});
        // 6. Return.
        return {};
    }
    // 6. Let regexp value be the empty string.
    std::string regexp_value;
    // 7. If regexp or wildcard token is null, then set regexp value to parser's segment wildcard regexp.
    if (regexp_or_wildcard_token == nullptr) {
        regexp_value = segment_wildcard_regexp_;
    }
    // 8. Otherwise if regexp or wildcard token's type is "asterisk", then set regexp value to the full
    //    wildcard regexp value.
    else if (regexp_or_wildcard_token->type == TokenType::Asterisk) {
        regexp_value = full_wildcard_regexp_value;
    }
    // 9. Otherwise set regexp value to regexp or wildcard token's value.
    else {
        regexp_value = regexp_or_wildcard_token->value;
    }
    // 10. Let type be "regexp".
    PartType type = PartType::Regexp;
    // 11. If regexp value is parser's segment wildcard regexp: set type to "segment-wildcard" and regexp
    //     value to the empty string.
    if (regexp_value == segment_wildcard_regexp_) {
        type = PartType::SegmentWildcard;
        regexp_value.clear();
    }
    // 12. Otherwise if regexp value is the full wildcard regexp value: set type to "full-wildcard" and
    //     regexp value to the empty string.
    else if (regexp_value == full_wildcard_regexp_value) {
        type = PartType::FullWildcard;
        regexp_value.clear();
    }
    // 13. Let name be the empty string.
    std::string name;
    // 14. If name token is not null, then set name to name token's value.
    if (name_token != nullptr) {
        name = name_token->value;
    }
    // 15. Otherwise if regexp or wildcard token is not null: set name to parser's next numeric name,
    //     serialized, and increment parser's next numeric name by 1.
    else if (regexp_or_wildcard_token != nullptr) {
        name = std::to_string(next_numeric_name_);
        ++next_numeric_name_;
    }
    // 16. If the result of running is a duplicate name given parser and name is true, then throw a TypeError.
    if (is_duplicate_name(name)) return type_error("invalid pattern: duplicate group name \"" + name + "\"");
    // 17. Let encoded prefix be the result of running the encoding callback given prefix.
    auto encoded_prefix = encoding_callback_(prefix);
    if (!encoded_prefix) return std::unexpected(encoded_prefix.error());
    // 18. Let encoded suffix be the result of running the encoding callback given suffix.
    auto encoded_suffix = encoding_callback_(suffix);
    if (!encoded_suffix) return std::unexpected(encoded_suffix.error());
    // 19. Let part be a new part whose type is type, value is regexp value, modifier is modifier, name is
    //     name, prefix is encoded prefix, and suffix is encoded suffix.
    // 20. Append part to parser's part list.
    part_list_.push_back(Part{type, std::move(regexp_value), modifier, std::move(name), std::move(*encoded_prefix),
                              std::move(*encoded_suffix)});
    return {};
}

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
std::expected<std::vector<Part>, UrlPatternError> PatternParser::run(const PatternOptions& options) {
    // 3. While parser's index is less than parser's token list's size:
    while (index_ < token_list_.size()) {
        // 1. Let char token be the result of running try to consume a token given parser and "char".
        const Token* char_token = try_to_consume_token(TokenType::Char);
        // 2. Let name token be the result of running try to consume a token given parser and "name".
        const Token* name_token = try_to_consume_token(TokenType::Name);
        // 3. Let regexp or wildcard token be the result of running try to consume a regexp or wildcard
        //    token given parser and name token.
        const Token* regexp_or_wildcard_token = try_to_consume_regexp_or_wildcard_token(name_token);
        // 4. If name token is not null or regexp or wildcard token is not null:
        if (name_token != nullptr || regexp_or_wildcard_token != nullptr) {
            // 1. Let prefix be the empty string.
            std::string prefix;
            // 2. If char token is not null then set prefix to char token's value.
            if (char_token != nullptr) prefix = char_token->value;
            // 3. If prefix is not the empty string and not options's prefix code point: append prefix to
            //    the end of parser's pending fixed value and set prefix to the empty string.
            if (!prefix.empty() && prefix != options.prefix_code_point) {
                pending_fixed_value_ += prefix;
                prefix.clear();
            }
            // 4. Run maybe add a part from the pending fixed value given parser.
            if (auto r = maybe_add_part_from_pending_fixed_value(); !r) return std::unexpected(r.error());
            // 5. Let modifier token be the result of running try to consume a modifier token given parser.
            const Token* modifier_token = try_to_consume_modifier_token();
            // 6. Run add a part given parser, prefix, name token, regexp or wildcard token, the empty
            //    string, and modifier token.
            if (auto r = add_part(std::move(prefix), name_token, regexp_or_wildcard_token, "", modifier_token); !r) {
                return std::unexpected(r.error());
            }
            // 7. Continue.
            continue;
        }
        // 5. Let fixed token be char token.
        const Token* fixed_token = char_token;
        // 6. If fixed token is null, then set fixed token to the result of running try to consume a token
        //    given parser and "escaped-char".
        if (fixed_token == nullptr) fixed_token = try_to_consume_token(TokenType::EscapedChar);
        // 7. If fixed token is not null: append fixed token's value to parser's pending fixed value;
        //    continue.
        if (fixed_token != nullptr) {
            pending_fixed_value_ += fixed_token->value;
            continue;
        }
        // 8. Let open token be the result of running try to consume a token given parser and "open".
        const Token* open_token = try_to_consume_token(TokenType::Open);
        // 9. If open token is not null:
        if (open_token != nullptr) {
            // 1. Let prefix be the result of running consume text given parser.
            std::string prefix = consume_text();
            // 2. Set name token to the result of running try to consume a token given parser and "name".
            name_token = try_to_consume_token(TokenType::Name);
            // 3. Set regexp or wildcard token to the result of running try to consume a regexp or wildcard
            //    token given parser and name token.
            regexp_or_wildcard_token = try_to_consume_regexp_or_wildcard_token(name_token);
            // 4. Let suffix be the result of running consume text given parser.
            std::string suffix = consume_text();
            // 5. Run consume a required token given parser and "close".
            if (auto r = consume_required_token(TokenType::Close); !r) return std::unexpected(r.error());
            // 6. Set modifier token to the result of running try to consume a modifier token given parser.
            const Token* modifier_token = try_to_consume_modifier_token();
            // 7. Run add a part given parser, prefix, name token, regexp or wildcard token, suffix, and
            //    modifier token.
            if (auto r = add_part(std::move(prefix), name_token, regexp_or_wildcard_token, std::move(suffix),
                                  modifier_token);
                !r) {
                return std::unexpected(r.error());
            }
            // 8. Continue.
            continue;
        }
        // 10. Run maybe add a part from the pending fixed value given parser.
        if (auto r = maybe_add_part_from_pending_fixed_value(); !r) return std::unexpected(r.error());
        // 11. Run consume a required token given parser and "end".
        if (auto r = consume_required_token(TokenType::End); !r) return std::unexpected(r.error());
    }
    // 4. Return parser's part list.
    return std::move(part_list_);
}

bool is_ascii_digit_start(const std::string& s) { return !s.empty() && support::is_ascii_digit(s.front()); }

char32_t first_code_point(std::string_view s) {
    std::u32string decoded = utf8_decode(s);
    return decoded.empty() ? 0 : decoded.front();
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return !suffix.empty() && s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::expected<std::vector<Part>, UrlPatternError> parse_pattern_string(std::string_view input,
                                                                        const PatternOptions& options,
                                                                        const EncodingCallback& encoding_callback) {
    // 1. Let parser be a new pattern parser whose encoding callback is encoding callback and segment
    //    wildcard regexp is the result of running generate a segment wildcard regexp given options.
    // 2. Set parser's token list to the result of running tokenize given input and "strict".
    std::u32string code_points = utf8_decode(input);
    auto token_list = tokenize(code_points, TokenizePolicy::Strict);
    if (!token_list) return std::unexpected(token_list.error());
    PatternParser parser(std::move(*token_list), encoding_callback, generate_segment_wildcard_regexp(options));
    // 3.-4.
    return parser.run(options);
}

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
std::string generate_pattern_string(const std::vector<Part>& part_list, const PatternOptions& options) {
    // 1. Let result be the empty string.
    std::string result;
    // 2. Let index list be the result of getting the indices for part list.
    // 3. For each index of index list:
    for (std::size_t index = 0; index < part_list.size(); ++index) {
        // 1. Let part be part list[index].
        const Part& part = part_list[index];
        // 2. Let previous part be part list[index - 1] if index is greater than 0, otherwise null.
        const Part* previous_part = index > 0 ? &part_list[index - 1] : nullptr;
        // 3. Let next part be part list[index + 1] if index is less than index list's size - 1, otherwise null.
        const Part* next_part = index + 1 < part_list.size() ? &part_list[index + 1] : nullptr;
        // 4. If part's type is "fixed-text" then:
        if (part.type == PartType::FixedText) {
            // 1. If part's modifier is "none": append the result of running escape a pattern string given
            //    part's value to the end of result; continue.
            if (part.modifier == PartModifier::None) {
                result += escape_pattern_string(part.value);
                continue;
            }
            // 2. Append "{", the escaped value, "}" and the modifier to the end of result.
            result += "{";
            result += escape_pattern_string(part.value);
            result += "}";
            result += modifier_to_string(part.modifier);
            // 3. Continue.
            continue;
        }
        // 5. Let custom name be true if part's name[0] is not an ASCII digit; otherwise false.
        bool custom_name = !is_ascii_digit_start(part.name);
        // 6. Let needs grouping be true if at least one of the following are true, otherwise let it be false:
        //    part's suffix is not the empty string; part's prefix is not the empty string and is not
        //    options's prefix code point.
        bool needs_grouping =
            !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix_code_point);
        // 7. If all of the following are true: needs grouping is false; custom name is true; part's type is
        //    "segment-wildcard"; part's modifier is "none"; next part is not null; next part's prefix is the
        //    empty string; next part's suffix is the empty string:
        if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard &&
            part.modifier == PartModifier::None && next_part != nullptr && next_part->prefix.empty() &&
            next_part->suffix.empty()) {
            // 1. If next part's type is "fixed-text": set needs grouping to true if the result of running is a
            //    valid name code point given next part's value's first code point and the boolean false is true.
            if (next_part->type == PartType::FixedText) {
                needs_grouping = is_valid_name_code_point(first_code_point(next_part->value), false);
            }
            // 2. Otherwise: set needs grouping to true if next part's name[0] is an ASCII digit.
            else {
                needs_grouping = is_ascii_digit_start(next_part->name);
            }
        }
        // 8. If all of the following are true: needs grouping is false; part's prefix is the empty string;
        //    previous part is not null; previous part's type is "fixed-text"; previous part's value's last
        //    code point is options's prefix code point: set needs grouping to true.
        if (!needs_grouping && part.prefix.empty() && previous_part != nullptr &&
            previous_part->type == PartType::FixedText && ends_with(previous_part->value, options.prefix_code_point)) {
            needs_grouping = true;
        }
        // 9. Assert: part's name is not the empty string or null.
        // 10. If needs grouping is true, then append "{" to the end of result.
        if (needs_grouping) result += "{";
        // 11. Append the result of running escape a pattern string given part's prefix to the end of result.
        result += escape_pattern_string(part.prefix);
        // 12. If custom name is true: append ":" and part's name to the end of result.
        if (custom_name) {
            result += ":";
            result += part.name;
        }
        // 13. If part's type is "regexp" then: append "(", part's value and ")" to the end of result.
        if (part.type == PartType::Regexp) {
            result += "(";
            result += part.value;
            result += ")";
        }
        // 14. Otherwise if part's type is "segment-wildcard" and custom name is false: append "(", the
        //     result of running generate a segment wildcard regexp given options, and ")".
        else if (part.type == PartType::SegmentWildcard && !custom_name) {
            result += "(";
            result += generate_segment_wildcard_regexp(options);
            result += ")";
        }
        // 15. Otherwise if part's type is "full-wildcard":
        else if (part.type == PartType::FullWildcard) {
            // 1. If custom name is false and one of the following is true: previous part is null; previous
            //    part's type is "fixed-text"; previous part's modifier is not "none"; needs grouping is true;
            //    part's prefix is not the empty string: append "*" to the end of result.
            if (!custom_name && (previous_part == nullptr || previous_part->type == PartType::FixedText ||
                                 previous_part->modifier != PartModifier::None || needs_grouping ||
                                 !part.prefix.empty())) {
                result += "*";
            }
            // 2. Otherwise: append "(", the full wildcard regexp value and ")" to the end of result.
            else {
                result += "(";
                result += full_wildcard_regexp_value;
                result += ")";
            }
        }
        // 16. If all of the following are true: part's type is "segment-wildcard"; custom name is true; part's
        //     suffix is not the empty string; the result of running is a valid name code point given part's
        //     suffix's first code point and the boolean false is true: append U+005C (\) to the end of result.
        if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
            is_valid_name_code_point(first_code_point(part.suffix), false)) {
            result += "\\";
        }
        // 17. Append the result of running escape a pattern string given part's suffix to the end of result.
        result += escape_pattern_string(part.suffix);
        // 18. If needs grouping is true, then append "}" to the end of result.
        if (needs_grouping) result += "}";
        // 19. Append the result of running convert a modifier to a string given part's modifier to the end
        //     of result.
        result += modifier_to_string(part.modifier);
    }
    // 4. Return result.
    return result;
}

// https://urlpattern.spec.whatwg.org/#generate-a-segment-wildcard-regexp
std::string generate_segment_wildcard_regexp(const PatternOptions& options) {
    // 1. Let result be "[^".
    // 2. Append the result of running escape a regexp string given options's delimiter code point.
    // 3. Append "]+?" to the end of result.
    // 4. Return result.
    return "[^" + escape_regexp_string(options.delimiter_code_point) + "]+?";
}

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
std::string escape_pattern_string(std::string_view input) {
    // 1. Assert: input is an ASCII string.  (Our inputs are UTF-8; only ASCII bytes are escaped.)
    // 2. Let result be the empty string.
    std::string result;
    // 3.-4. For each code point c: if c is one of "+*?:{}()\", append "\" first; then append c.
    for (char c : input) {
        switch (c) {
            case '+': case '*': case '?': case ':': case '{': case '}': case '(': case ')': case '\\':
                result += '\\';
                break;
            default:
                break;
        }
        result += c;
    }
    // 5. Return result.
    return result;
}

// https://urlpattern.spec.whatwg.org/#escape-a-regexp-string
std::string escape_regexp_string(std::string_view input) {
    std::string result;
    for (char c : input) {
        switch (c) {
            case '.': case '+': case '*': case '?': case '^': case '$': case '{': case '}': case '(': case ')':
            case '[': case ']': case '|': case '/': case '\\':
                result += '\\';
                break;
            default:
                break;
        }
        result += c;
    }
    return result;
}

// https://urlpattern.spec.whatwg.org/#convert-a-modifier-to-a-string
std::string_view modifier_to_string(PartModifier modifier) {
    switch (modifier) {
        case PartModifier::ZeroOrMore: return "*";
        case PartModifier::Optional: return "?";
        case PartModifier::OneOrMore: return "+";
        case PartModifier::None: break;
    }
    return "";
}

}  // namespace korvel::net
