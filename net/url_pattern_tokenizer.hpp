#pragma once
// The tokenizer of the URL Pattern Standard.
// https://urlpattern.spec.whatwg.org/#tokenizing

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "net/url_pattern_error.hpp"

namespace korvel::net {

// https://urlpattern.spec.whatwg.org/#token-type
enum class TokenType {
    Open,           // "{"
    Close,          // "}"
    Regexp,         // "(...)"
    Name,           // ":name"
    Char,
    EscapedChar,    // "\x"
    OtherModifier,  // "?" or "+"
    Asterisk,       // "*"
    End,
    InvalidChar,    // only under the lenient policy
};

// https://urlpattern.spec.whatwg.org/#tokenize-policy
enum class TokenizePolicy { Strict, Lenient };

// https://urlpattern.spec.whatwg.org/#token
struct Token {
    TokenType type = TokenType::InvalidChar;
    std::size_t index = 0;  // code point index of the token's first code point in the input
    std::string value;      // UTF-8
};

// https://urlpattern.spec.whatwg.org/#tokenize; input is a sequence of code points.
std::expected<std::vector<Token>, UrlPatternError> tokenize(std::u32string_view input, TokenizePolicy policy);

// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point
bool is_valid_name_code_point(char32_t code_point, bool first);

}  // namespace korvel::net
