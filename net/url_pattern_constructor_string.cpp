#include "net/url_pattern_constructor_string.hpp"

#include <vector>

#include "net/url_pattern_canonicalize.hpp"
#include "net/url_pattern_component.hpp"
#include "net/url_pattern_tokenizer.hpp"
#include "net/utf8.hpp"

namespace korvel::net {

namespace {

// https://urlpattern.spec.whatwg.org/#constructor-string-parser-state
enum class State { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

// https://urlpattern.spec.whatwg.org/#constructor-string-parser
class ConstructorStringParser {
public:
    ConstructorStringParser(std::u32string input, std::vector<Token> token_list)
        : input_(std::move(input)), token_list_(std::move(token_list)) {}

    std::expected<UrlPatternInit, UrlPatternError> run();

private:
    std::optional<std::string>& result_member(State state) {
        switch (state) {
            case State::Protocol: return result_.protocol;
            case State::Username: return result_.username;
            case State::Password: return result_.password;
            case State::Hostname: return result_.hostname;
            case State::Port: return result_.port;
            case State::Pathname: return result_.pathname;
            case State::Search: return result_.search;
            case State::Hash: return result_.hash;
            default: break;
        }
        return result_.base_url;  // not reached: the callers never pass the other states
    }

    // https://urlpattern.spec.whatwg.org/#change-state
    void change_state(State new_state, std::size_t skip) {
        // 1. If parser's state is not "init", not "authority", and not "done", then set parser's
        //    result[parser's state] to the result of running make a component string given parser.
        if (state_ != State::Init && state_ != State::Authority && state_ != State::Done) {
            result_member(state_) = make_component_string();
        }
        // 2. If parser's state is not "init" and new state is not "done", then:
        if (state_ != State::Init && new_state != State::Done) {
            bool before_hostname = state_ == State::Protocol || state_ == State::Authority ||
                                   state_ == State::Username || state_ == State::Password;
            // 1. If parser's state is "protocol", "authority", "username", or "password"; new state is
            //    "port", "pathname", "search", or "hash"; and parser's result["hostname"] does not exist,
            //    then set parser's result["hostname"] to the empty string.
            if (before_hostname &&
                (new_state == State::Port || new_state == State::Pathname || new_state == State::Search ||
                 new_state == State::Hash) &&
                !result_.hostname) {
                result_.hostname = "";
            }
            // 2. If parser's state is "protocol", "authority", "username", "password", "hostname", or
            //    "port"; new state is "search" or "hash"; and parser's result["pathname"] does not exist:
            //    set it to "/" if parser's protocol matches a special scheme flag is true, otherwise to
            //    the empty string.
            bool before_pathname = before_hostname || state_ == State::Hostname || state_ == State::Port;
            if (before_pathname && (new_state == State::Search || new_state == State::Hash) && !result_.pathname) {
                result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
            }
            // 3. If parser's state is "protocol", "authority", "username", "password", "hostname", "port",
            //    or "pathname"; new state is "hash"; and parser's result["search"] does not exist, then set
            //    parser's result["search"] to the empty string.
            bool before_search = before_pathname || state_ == State::Pathname;
            if (before_search && new_state == State::Hash && !result_.search) result_.search = "";
        }
        // 3. Set parser's state to new state.
        state_ = new_state;
        // 4. Increment parser's token index by skip.
        token_index_ += skip;
        // 5. Set parser's component start to parser's token index.
        component_start_ = token_index_;
        // 6. Set parser's token increment to 0.
        token_increment_ = 0;
    }

    // https://urlpattern.spec.whatwg.org/#rewind
    void rewind() {
        // 1. Set parser's token index to parser's component start.
        token_index_ = component_start_;
        // 2. Set parser's token increment to 0.
        token_increment_ = 0;
    }

    // https://urlpattern.spec.whatwg.org/#rewind-and-set-state
    void rewind_and_set_state(State state) {
        // 1. Run rewind given parser.
        rewind();
        // 2. Set parser's state to state.
        state_ = state;
    }

    // https://urlpattern.spec.whatwg.org/#get-a-safe-token
    const Token& get_safe_token(std::size_t index) const {
        // 1. If index is less than parser's token list's size, then return parser's token list[index].
        if (index < token_list_.size()) return token_list_[index];
        // 2.-5. Otherwise return the last token, which is the "end" token.
        return token_list_.back();
    }

    // https://urlpattern.spec.whatwg.org/#is-a-non-special-pattern-char
    bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
        // 1. Let token be the result of running get a safe token given parser and index.
        const Token& token = get_safe_token(index);
        // 2. If token's value is not value, then return false.
        if (token.value != value) return false;
        // 3. If any of the following are true: token's type is "char", "escaped-char" or "invalid-char",
        //    then return true.
        // 4. Return false.
        return token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
               token.type == TokenType::InvalidChar;
    }

    // https://urlpattern.spec.whatwg.org/#is-a-protocol-suffix
    bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }

    // https://urlpattern.spec.whatwg.org/#next-is-authority-slashes
    bool next_is_authority_slashes() const {
        // 1. If the result of running is a non-special pattern char given parser, parser's token index + 1,
        //    and "/" is false, then return false.
        // 2. If the result of running is a non-special pattern char given parser, parser's token index + 2,
        //    and "/" is false, then return false.
        // 3. Return true.
        return is_non_special_pattern_char(token_index_ + 1, "/") &&
               is_non_special_pattern_char(token_index_ + 2, "/");
    }

    // https://urlpattern.spec.whatwg.org/#is-an-identity-terminator
    bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }
    // https://urlpattern.spec.whatwg.org/#is-a-password-prefix
    bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
    // https://urlpattern.spec.whatwg.org/#is-a-port-prefix
    bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
    // https://urlpattern.spec.whatwg.org/#is-a-pathname-start
    bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }

    // https://urlpattern.spec.whatwg.org/#is-a-search-prefix
    bool is_search_prefix() const {
        // 1. If result of running is a non-special pattern char given parser, parser's token index and "?"
        //    is true, then return true.
        if (is_non_special_pattern_char(token_index_, "?")) return true;
        // 2. If parser's token list[parser's token index]'s value is not "?", then return false.
        if (token_list_[token_index_].value != "?") return false;
        // 3. Let previous index be parser's token index - 1.
        // 4. If previous index is less than 0, then return true.
        if (token_index_ == 0) return true;
        // 5. Let previous token be the result of running get a safe token given parser and previous index.
        const Token& previous_token = get_safe_token(token_index_ - 1);
        // 6. If any of the following are true, then return false: previous token's type is "name",
        //    "regexp", "close", or "asterisk".
        if (previous_token.type == TokenType::Name || previous_token.type == TokenType::Regexp ||
            previous_token.type == TokenType::Close || previous_token.type == TokenType::Asterisk) {
            return false;
        }
        // 7. Return true.
        return true;
    }

    // https://urlpattern.spec.whatwg.org/#is-a-hash-prefix
    bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }
    // https://urlpattern.spec.whatwg.org/#is-a-group-open
    bool is_group_open() const { return token_list_[token_index_].type == TokenType::Open; }
    // https://urlpattern.spec.whatwg.org/#is-a-group-close
    bool is_group_close() const { return token_list_[token_index_].type == TokenType::Close; }
    // https://urlpattern.spec.whatwg.org/#is-an-ipv6-open
    bool is_ipv6_open() const { return is_non_special_pattern_char(token_index_, "["); }
    // https://urlpattern.spec.whatwg.org/#is-an-ipv6-close
    bool is_ipv6_close() const { return is_non_special_pattern_char(token_index_, "]"); }

    // https://urlpattern.spec.whatwg.org/#make-a-component-string
    std::string make_component_string() const {
        // 1. Assert: parser's token index is less than parser's token list's size.
        // 2. Let token be parser's token list[parser's token index].
        const Token& token = token_list_[token_index_];
        // 3. Let component start token be the result of running get a safe token given parser and parser's
        //    component start.
        const Token& component_start_token = get_safe_token(component_start_);
        // 4. Let component start input index be component start token's index.
        std::size_t component_start_input_index = component_start_token.index;
        // 5. Let end index be token's index.
        std::size_t end_index = token.index;
        // 6. Return the code point substring from component start input index to end index within
        //    parser's input.
        std::string out;
        for (std::size_t i = component_start_input_index; i < end_index && i < input_.size(); ++i) {
            append_utf8(out, input_[i]);
        }
        return out;
    }

    // https://urlpattern.spec.whatwg.org/#compute-protocol-matches-a-special-scheme-flag
    std::expected<void, UrlPatternError> compute_protocol_matches_special_scheme_flag() {
        // 1. Let protocol string be the result of running make a component string given parser.
        std::string protocol_string = make_component_string();
        // 2. Let protocol component be the result of compiling a component given protocol string,
        //    canonicalize a protocol, and default options.
        auto protocol_component =
            UrlPatternComponent::compile(protocol_string, canonicalize_protocol, default_options());
        if (!protocol_component) return std::unexpected(protocol_component.error());
        // 3. If the result of running protocol component matches a special scheme given protocol
        //    component is true, then set parser's protocol matches a special scheme flag to true.
        if (protocol_component_matches_special_scheme(*protocol_component)) protocol_matches_special_scheme_ = true;
        return {};
    }

    std::u32string input_;
    std::vector<Token> token_list_;
    UrlPatternInit result_;
    std::size_t component_start_ = 0;
    std::size_t token_index_ = 0;
    std::size_t token_increment_ = 1;
    std::size_t group_depth_ = 0;
    long hostname_ipv6_bracket_depth_ = 0;  // may go below zero, as in the standard
    bool protocol_matches_special_scheme_ = false;
    State state_ = State::Init;
};

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string
std::expected<UrlPatternInit, UrlPatternError> ConstructorStringParser::run() {
    // 3. While parser's token index is less than parser's token list size:
    while (token_index_ < token_list_.size()) {
        // 1. Set parser's token increment to 1.
        token_increment_ = 1;
        // 2. If parser's token list[parser's token index]'s type is "end" then:
        if (token_list_[token_index_].type == TokenType::End) {
            // 1. If parser's state is "init":
            if (state_ == State::Init) {
                // 1. Run rewind given parser.
                rewind();
                // 2. If the result of running is a hash prefix given parser is true, then run change state
                //    given parser, "hash" and 1.
                if (is_hash_prefix()) {
                    change_state(State::Hash, 1);
                }
                // 3. Else if the result of running is a search prefix given parser is true: change state
                //    given parser, "search" and 1.
                else if (is_search_prefix()) {
                    change_state(State::Search, 1);
                }
                // 4. Else: run change state given parser, "pathname" and 0.
                else {
                    change_state(State::Pathname, 0);
                }
                // 5. Increment parser's token index by parser's token increment.
                token_index_ += token_increment_;
                // 6. Continue.
                continue;
            }
            // 2. If parser's state is "authority":
            if (state_ == State::Authority) {
                // 1. Run rewind and set state given parser, and "hostname".
                rewind_and_set_state(State::Hostname);
                // 2. Increment parser's token index by parser's token increment.
                token_index_ += token_increment_;
                // 3. Continue.
                continue;
            }
            // 3. Run change state given parser, "done" and 0.
            change_state(State::Done, 0);
            // 4. Break.
            break;
        }
        // 3. If the result of running is a group open given parser is true: increment parser's group
        //    depth by 1, increment parser's token index by parser's token increment, and continue.
        if (is_group_open()) {
            ++group_depth_;
            token_index_ += token_increment_;
            continue;
        }
        // 4. If parser's group depth is greater than 0:
        if (group_depth_ > 0) {
            // 1. If the result of running is a group close given parser is true, then decrement parser's
            //    group depth by 1.
            if (is_group_close()) {
                --group_depth_;
            }
            // 2. Otherwise: increment parser's token index by parser's token increment and continue.
            else {
                token_index_ += token_increment_;
                continue;
            }
        }
        // 5. Switch on parser's state and run the associated steps:
        switch (state_) {
            case State::Init:
                // 1. If the result of running is a protocol suffix given parser is true: run rewind and set
                //    state given parser and "protocol".
                if (is_protocol_suffix()) rewind_and_set_state(State::Protocol);
                break;
            case State::Protocol:
                // 1. If the result of running is a protocol suffix given parser is true:
                if (is_protocol_suffix()) {
                    // 1. Run compute protocol matches a special scheme flag given parser.
                    if (auto r = compute_protocol_matches_special_scheme_flag(); !r) {
                        return std::unexpected(r.error());
                    }
                    // 2. Let next state be "pathname".
                    State next_state = State::Pathname;
                    // 3. Let skip be 1.
                    std::size_t skip = 1;
                    // 4. If the result of running next is authority slashes given parser is true: set next
                    //    state to "authority" and skip to 3.
                    if (next_is_authority_slashes()) {
                        next_state = State::Authority;
                        skip = 3;
                    }
                    // 5. Else if parser's protocol matches a special scheme flag is true, then set next
                    //    state to "authority".
                    else if (protocol_matches_special_scheme_) {
                        next_state = State::Authority;
                    }
                    // 6. Run change state given parser, next state, and skip.
                    change_state(next_state, skip);
                }
                break;
            case State::Authority:
                // 1. If the result of running is an identity terminator given parser is true, then run
                //    rewind and set state given parser and "username".
                if (is_identity_terminator()) {
                    rewind_and_set_state(State::Username);
                }
                // 2. Else if any of the following are true: is a pathname start, is a search prefix, is a
                //    hash prefix; then run rewind and set state given parser and "hostname".
                else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
                    rewind_and_set_state(State::Hostname);
                }
                break;
            case State::Username:
                // 1. If is a password prefix: run change state given parser, "password", and 1.
                if (is_password_prefix()) {
                    change_state(State::Password, 1);
                }
                // 2. Else if is an identity terminator: run change state given parser, "hostname", and 1.
                else if (is_identity_terminator()) {
                    change_state(State::Hostname, 1);
                }
                break;
            case State::Password:
                // 1. If is an identity terminator: run change state given parser, "hostname", and 1.
                if (is_identity_terminator()) change_state(State::Hostname, 1);
                break;
            case State::Hostname:
                // 1. If is an IPv6 open: increment parser's hostname IPv6 bracket depth by 1.
                if (is_ipv6_open()) {
                    ++hostname_ipv6_bracket_depth_;
                }
                // 2. Else if is an IPv6 close: decrement parser's hostname IPv6 bracket depth by 1.
                else if (is_ipv6_close()) {
                    --hostname_ipv6_bracket_depth_;
                }
                // 3. Else if is a port prefix and parser's hostname IPv6 bracket depth is zero: run change
                //    state given parser, "port", and 1.
                else if (is_port_prefix() && hostname_ipv6_bracket_depth_ == 0) {
                    change_state(State::Port, 1);
                }
                // 4. Else if is a pathname start: run change state given parser, "pathname", and 0.
                else if (is_pathname_start()) {
                    change_state(State::Pathname, 0);
                }
                // 5. Else if is a search prefix: run change state given parser, "search", and 1.
                else if (is_search_prefix()) {
                    change_state(State::Search, 1);
                }
                // 6. Else if is a hash prefix: run change state given parser, "hash", and 1.
                else if (is_hash_prefix()) {
                    change_state(State::Hash, 1);
                }
                break;
            case State::Port:
                // 1. If is a pathname start: run change state given parser, "pathname", and 0.
                if (is_pathname_start()) {
                    change_state(State::Pathname, 0);
                }
                // 2. Else if is a search prefix: run change state given parser, "search", and 1.
                else if (is_search_prefix()) {
                    change_state(State::Search, 1);
                }
                // 3. Else if is a hash prefix: run change state given parser, "hash", and 1.
                else if (is_hash_prefix()) {
                    change_state(State::Hash, 1);
                }
                break;
            case State::Pathname:
                // 1. If is a search prefix: run change state given parser, "search", and 1.
                if (is_search_prefix()) {
                    change_state(State::Search, 1);
                }
                // 2. Else if is a hash prefix: run change state given parser, "hash", and 1.
                else if (is_hash_prefix()) {
                    change_state(State::Hash, 1);
                }
                break;
            case State::Search:
                // 1. If is a hash prefix: run change state given parser, "hash", and 1.
                if (is_hash_prefix()) change_state(State::Hash, 1);
                break;
            case State::Hash:
                // 1. Do nothing.
                break;
            case State::Done:
                // 1. Assert: This step is never reached.
                break;
        }
        // 6. Increment parser's token index by parser's token increment.
        token_index_ += token_increment_;
    }
    // 4. If parser's result contains "hostname" and not "port", then set parser's result["port"] to the
    //    empty string.
    if (result_.hostname && !result_.port) result_.port = "";
    // 5. Return parser's result.
    return std::move(result_);
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string
std::expected<UrlPatternInit, UrlPatternError> parse_constructor_string(std::string_view input) {
    // 1. Let parser be a new constructor string parser whose input is input and token list is the result
    //    of running tokenize given input and "lenient".
    std::u32string code_points = utf8_decode(input);
    auto token_list = tokenize(code_points, TokenizePolicy::Lenient);
    if (!token_list) return std::unexpected(token_list.error());
    ConstructorStringParser parser(std::move(code_points), std::move(*token_list));
    // 2.-5.
    return parser.run();
}

}  // namespace korvel::net
