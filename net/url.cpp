#include "net/url.hpp"

#include <array>
#include <cstdint>

#include "net/utf8.hpp"
#include "support/ascii.hpp"

namespace korvel::net {

namespace {

constexpr char32_t eof_code_point = 0xFFFFFFFF;

std::unexpected<UrlError> failure(std::string_view name) { return std::unexpected(UrlError{std::string(name)}); }

using support::ascii_iequal;
using support::ascii_lower;
using support::is_ascii_alpha;
using support::is_ascii_alphanumeric;
using support::is_ascii_digit;

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot_segment(std::string_view s) { return s == "." || ascii_iequal(s, "%2e"); }

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot_segment(std::string_view s) {
    return s == ".." || ascii_iequal(s, ".%2e") || ascii_iequal(s, "%2e.") || ascii_iequal(s, "%2e%2e");
}

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#normalized-windows-drive-letter
bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(const std::u32string& input, std::size_t from) {
    // 1. its length is greater than or equal to 2;
    if (input.size() < from + 2) return false;
    // 2. its first two code points are a Windows drive letter;
    if (!is_ascii_alpha(input[from]) || (input[from + 1] != ':' && input[from + 1] != '|')) return false;
    // 3. its length is 2;
    if (input.size() == from + 2) return true;
    // 4. its third code point is U+002F (/), U+005C (\), U+003F (?), or U+0023 (#).
    char32_t third = input[from + 2];
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool is_c0_control_or_space(unsigned char c) { return c <= 0x20; }

// in_percent_encode_set for ASCII, one bit per set, so the per-code-point path stays in this file.
const std::array<std::uint8_t, 128> ascii_encode_sets = [] {
    std::array<std::uint8_t, 128> table{};
    for (char32_t c = 0; c < 128; ++c) {
        for (int set = 0; set <= static_cast<int>(PercentEncodeSet::FormUrlencoded); ++set) {
            if (in_percent_encode_set(c, static_cast<PercentEncodeSet>(set)))
                table[c] |= static_cast<std::uint8_t>(1u << set);
        }
    }
    return table;
}();

// UTF-8 percent-encode c using set, appending to output.
void append_percent_encoded(std::string& output, char32_t c, PercentEncodeSet set) {
    if (c < 0x80) {
        if (ascii_encode_sets[c] & (1u << static_cast<int>(set))) {
            append_percent_encoded_byte(output, static_cast<unsigned char>(c));
        } else {
            output.push_back(static_cast<char>(c));
        }
        return;
    }
    std::string bytes;
    append_utf8(bytes, c);
    for (char b : bytes) append_percent_encoded_byte(output, static_cast<unsigned char>(b));
}

void append_code_point(std::string& output, char32_t c) {
    if (c < 0x80) {
        output.push_back(static_cast<char>(c));
    } else {
        append_utf8(output, c);
    }
}

std::size_t code_point_length(std::string_view utf8) {
    std::size_t n = 0;
    for (char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

}  // namespace

// https://url.spec.whatwg.org/#special-scheme
bool is_special_scheme(std::string_view scheme) {
    return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" ||
           scheme == "wss";
}

// https://url.spec.whatwg.org/#default-port
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "ftp") return 21;
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    return std::nullopt;
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

// https://url.spec.whatwg.org/#cannot-have-a-username-password-port
bool Url::cannot_have_username_password_port() const {
    return !host_ || host_->is_empty() || scheme_ == "file";
}

// https://url.spec.whatwg.org/#set-the-username
void Url::set_username(std::string_view value) {
    // Set url's username to the result of running UTF-8 percent-encode on username using the
    // userinfo percent-encode set.
    username_ = utf8_percent_encode(value, PercentEncodeSet::Userinfo);
}

// https://url.spec.whatwg.org/#set-the-password
void Url::set_password(std::string_view value) {
    password_ = utf8_percent_encode(value, PercentEncodeSet::Userinfo);
}

// https://url.spec.whatwg.org/#shorten-a-urls-path
void Url::shorten_path() {
    // 1. Assert: url does not have an opaque path.
    auto* path = std::get_if<std::vector<std::string>>(&path_);
    if (path == nullptr) return;
    // 2. Let path be url's path.
    // 3. If url's scheme is "file", path's size is 1, and path[0] is a normalized Windows drive
    //    letter, then return.
    if (scheme_ == "file" && path->size() == 1 && is_normalized_windows_drive_letter((*path)[0])) return;
    // 4. Remove path's last item, if any.
    if (!path->empty()) path->pop_back();
}

// The basic URL parser's state machine: one object per run, holding the standard's variables.
class UrlParser {
public:
    UrlParser(std::u32string input, const Url* base, Url& url, std::optional<UrlState> state_override)
        : input_(std::move(input)), base_(base), url_(url), state_override_(state_override),
          state_(state_override.value_or(UrlState::SchemeStart)), special_(url.is_special()) {}

    std::expected<void, UrlError> run();

private:
    char32_t at(std::ptrdiff_t i) const {
        return i >= 0 && static_cast<std::size_t>(i) < input_.size() ? input_[static_cast<std::size_t>(i)]
                                                                      : eof_code_point;
    }
    // "remaining starts with": the code points after the pointer.
    bool remaining_starts_with(std::u32string_view prefix) const {
        std::size_t from = static_cast<std::size_t>(pointer_ + 1);
        return from <= input_.size() && std::u32string_view(input_).substr(from).starts_with(prefix);
    }
    std::vector<std::string>& segments() {
        if (!std::holds_alternative<std::vector<std::string>>(url_.path_)) url_.path_ = std::vector<std::string>{};
        return std::get<std::vector<std::string>>(url_.path_);
    }
    // Whether url is special, cached: the scheme changes rarely, it is asked for every code point.
    bool special() const { return special_; }
    void set_scheme(std::string scheme) {
        url_.scheme_ = std::move(scheme);
        special_ = url_.is_special();
    }

    std::u32string input_;
    const Url* base_;
    Url& url_;
    std::optional<UrlState> state_override_;
    UrlState state_;
    bool special_;
    std::string buffer_;
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    bool password_token_seen_ = false;
    std::ptrdiff_t pointer_ = 0;
};

// https://url.spec.whatwg.org/#concept-basic-url-parser (steps 9 onwards)
std::expected<void, UrlError> UrlParser::run() {
    // 9. Keep running the following state machine by switching on state. If after a run pointer
    //    points to the EOF code point, go to the next step. Otherwise, increase pointer by 1 and
    //    continue with the state machine.
    for (;; ++pointer_) {
        const char32_t c = at(pointer_);
        switch (state_) {
            // https://url.spec.whatwg.org/#scheme-start-state
            case UrlState::SchemeStart:
                // 1. If c is an ASCII alpha, append c, lowercased, to buffer, and set state to scheme state.
                if (is_ascii_alpha(c)) {
                    buffer_.push_back(static_cast<char>(ascii_lower(c)));
                    state_ = UrlState::Scheme;
                } else if (!state_override_) {
                    // 2. Otherwise, if state override is not given, set state to no scheme state and
                    //    decrease pointer by 1.
                    state_ = UrlState::NoScheme;
                    --pointer_;
                } else {
                    // 3. Otherwise, return failure.
                    return failure("invalid scheme");
                }
                break;

            // https://url.spec.whatwg.org/#scheme-state
            case UrlState::Scheme:
                // 1. If c is an ASCII alphanumeric, U+002B (+), U+002D (-), or U+002E (.), append c,
                //    lowercased, to buffer.
                if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
                    buffer_.push_back(static_cast<char>(ascii_lower(c)));
                } else if (c == ':') {
                    // 2. Otherwise, if c is U+003A (:), then:
                    // 1. If state override is given, then:
                    if (state_override_) {
                        // 1. If url's scheme is a special scheme and buffer is not a special scheme, then return.
                        if (is_special_scheme(url_.scheme_) && !is_special_scheme(buffer_))
                            return {};
                        // 2. If url's scheme is not a special scheme and buffer is a special scheme, then return.
                        if (!is_special_scheme(url_.scheme_) && is_special_scheme(buffer_))
                            return {};
                        // 3. If url includes credentials or has a non-null port, and buffer is "file", then return.
                        if ((url_.includes_credentials() || url_.port_) && buffer_ == "file")
                            return {};
                        // 4. If url's scheme is "file" and its host is an empty host, then return.
                        if (url_.scheme_ == "file" && url_.host_ && url_.host_->is_empty())
                            return {};
                    }
                    // 2. Set url's scheme to buffer.
                    set_scheme(buffer_);
                    // 3. If state override is given, then:
                    if (state_override_) {
                        // 1. If url's port is url's scheme's default port, then set url's port to null.
                        if (url_.port_ && url_.port_ == default_port(url_.scheme_)) url_.port_.reset();
                        // 2. Return.
                        return {};
                    }
                    // 4. Set buffer to the empty string.
                    buffer_.clear();
                    if (url_.scheme_ == "file") {
                        // 5. If url's scheme is "file", then: (if remaining does not start with "//",
                        //    special-scheme-missing-following-solidus validation error); set state to
                        //    file state.
                        state_ = UrlState::File;
                    } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
                        // 6. Otherwise, if url is special, base is non-null, and base's scheme is
                        //    url's scheme: assert base is special; set state to special relative or
                        //    authority state.
                        state_ = UrlState::SpecialRelativeOrAuthority;
                    } else if (special()) {
                        // 7. Otherwise, if url is special, set state to special authority slashes state.
                        state_ = UrlState::SpecialAuthoritySlashes;
                    } else if (remaining_starts_with(U"/")) {
                        // 8. Otherwise, if remaining starts with an U+002F (/), set state to path or
                        //    authority state and increase pointer by 1.
                        state_ = UrlState::PathOrAuthority;
                        ++pointer_;
                    } else {
                        // 9. Otherwise, set url's path to the empty string and set state to opaque
                        //    path state.
                        url_.path_ = std::string{};
                        state_ = UrlState::OpaquePath;
                    }
                } else if (!state_override_) {
                    // 3. Otherwise, if state override is not given, set buffer to the empty string,
                    //    state to no scheme state, and start over (from the first code point in input).
                    buffer_.clear();
                    state_ = UrlState::NoScheme;
                    pointer_ = -1;
                } else {
                    // 4. Otherwise, return failure.
                    return failure("invalid scheme");
                }
                break;

            // https://url.spec.whatwg.org/#no-scheme-state
            case UrlState::NoScheme:
                // 1. If base is null, or base has an opaque path and c is not U+0023 (#),
                //    missing-scheme-non-relative-URL validation error, return failure.
                if (base_ == nullptr || (base_->has_opaque_path() && c != '#'))
                    return failure("relative URL without a base");
                if (base_->has_opaque_path() && c == '#') {
                    // 2. Otherwise, if base has an opaque path and c is U+0023 (#), set url's scheme
                    //    to base's scheme, url's path to base's path, url's query to base's query,
                    //    url's fragment to the empty string, and set state to fragment state.
                    set_scheme(base_->scheme_);
                    url_.path_ = base_->path_;
                    url_.query_ = base_->query_;
                    url_.fragment_ = std::string{};
                    state_ = UrlState::Fragment;
                } else if (base_->scheme_ != "file") {
                    // 3. Otherwise, if base's scheme is not "file", set state to relative state and
                    //    decrease pointer by 1.
                    state_ = UrlState::Relative;
                    --pointer_;
                } else {
                    // 4. Otherwise, set state to file state and decrease pointer by 1.
                    state_ = UrlState::File;
                    --pointer_;
                }
                break;

            // https://url.spec.whatwg.org/#special-relative-or-authority-state
            case UrlState::SpecialRelativeOrAuthority:
                // 1. If c is U+002F (/) and remaining starts with U+002F (/), then set state to
                //    special authority ignore slashes state and increase pointer by 1.
                if (c == '/' && remaining_starts_with(U"/")) {
                    state_ = UrlState::SpecialAuthorityIgnoreSlashes;
                    ++pointer_;
                } else {
                    // 2. Otherwise, special-scheme-missing-following-solidus validation error, set
                    //    state to relative state and decrease pointer by 1.
                    state_ = UrlState::Relative;
                    --pointer_;
                }
                break;

            // https://url.spec.whatwg.org/#path-or-authority-state
            case UrlState::PathOrAuthority:
                // 1. If c is U+002F (/), then set state to authority state.
                if (c == '/') {
                    state_ = UrlState::Authority;
                } else {
                    // 2. Otherwise, set state to path state, and decrease pointer by 1.
                    state_ = UrlState::Path;
                    --pointer_;
                }
                break;

            // https://url.spec.whatwg.org/#relative-state
            case UrlState::Relative:
                // 1. Assert: base's scheme is not "file".
                // 2. Set url's scheme to base's scheme.
                set_scheme(base_->scheme_);
                if (c == '/') {
                    // 3. If c is U+002F (/), then set state to relative slash state.
                    state_ = UrlState::RelativeSlash;
                } else if (special() && c == '\\') {
                    // 4. Otherwise, if url is special and c is U+005C (\), invalid-reverse-solidus
                    //    validation error, set state to relative slash state.
                    state_ = UrlState::RelativeSlash;
                } else {
                    // 5. Otherwise:
                    // 1. Set url's username to base's username, url's password to base's password,
                    //    url's host to base's host, url's port to base's port, url's path to a clone
                    //    of base's path, and url's query to base's query.
                    url_.username_ = base_->username_;
                    url_.password_ = base_->password_;
                    url_.host_ = base_->host_;
                    url_.port_ = base_->port_;
                    url_.path_ = base_->path_;
                    url_.query_ = base_->query_;
                    if (c == '?') {
                        // 2. If c is U+003F (?), then set url's query to the empty string, and state
                        //    to query state.
                        url_.query_ = std::string{};
                        state_ = UrlState::Query;
                    } else if (c == '#') {
                        // 3. Otherwise, if c is U+0023 (#), set url's fragment to the empty string and
                        //    state to fragment state.
                        url_.fragment_ = std::string{};
                        state_ = UrlState::Fragment;
                    } else if (c != eof_code_point) {
                        // 4. Otherwise, if c is not the EOF code point: set url's query to null;
                        //    shorten url's path; set state to path state and decrease pointer by 1.
                        url_.query_.reset();
                        url_.shorten_path();
                        state_ = UrlState::Path;
                        --pointer_;
                    }
                }
                break;

            // https://url.spec.whatwg.org/#relative-slash-state
            case UrlState::RelativeSlash:
                if (special() && (c == '/' || c == '\\')) {
                    // 1. If url is special and c is U+002F (/) or U+005C (\), then: (if c is U+005C
                    //    (\), invalid-reverse-solidus validation error); set state to special
                    //    authority ignore slashes state.
                    state_ = UrlState::SpecialAuthorityIgnoreSlashes;
                } else if (c == '/') {
                    // 2. Otherwise, if c is U+002F (/), then set state to authority state.
                    state_ = UrlState::Authority;
                } else {
                    // 3. Otherwise, set url's username to base's username, url's password to base's
                    //    password, url's host to base's host, url's port to base's port, state to path
                    //    state, and then, decrease pointer by 1.
                    url_.username_ = base_->username_;
                    url_.password_ = base_->password_;
                    url_.host_ = base_->host_;
                    url_.port_ = base_->port_;
                    state_ = UrlState::Path;
                    --pointer_;
                }
                break;

            // https://url.spec.whatwg.org/#special-authority-slashes-state
            case UrlState::SpecialAuthoritySlashes:
                // 1. If c is U+002F (/) and remaining starts with U+002F (/), then set state to
                //    special authority ignore slashes state and increase pointer by 1.
                if (c == '/' && remaining_starts_with(U"/")) {
                    state_ = UrlState::SpecialAuthorityIgnoreSlashes;
                    ++pointer_;
                } else {
                    // 2. Otherwise, special-scheme-missing-following-solidus validation error, set
                    //    state to special authority ignore slashes state and decrease pointer by 1.
                    state_ = UrlState::SpecialAuthorityIgnoreSlashes;
                    --pointer_;
                }
                break;

            // https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
            case UrlState::SpecialAuthorityIgnoreSlashes:
                // 1. If c is neither U+002F (/) nor U+005C (\), then set state to authority state and
                //    decrease pointer by 1.
                // 2. Otherwise, special-scheme-missing-following-solidus validation error.
                if (c != '/' && c != '\\') {
                    state_ = UrlState::Authority;
                    --pointer_;
                }
                break;

            // https://url.spec.whatwg.org/#authority-state
            case UrlState::Authority:
                if (c == '@') {
                    // 1. If c is U+0040 (@), then:
                    // 1. Invalid-credentials validation error.
                    // 2. If atSignSeen is true, then prepend "%40" to buffer.
                    if (at_sign_seen_) buffer_.insert(0, "%40");
                    // 3. Set atSignSeen to true.
                    at_sign_seen_ = true;
                    // 4. For each codePoint in buffer:
                    for (char code_unit : buffer_) {
                        // 1. If codePoint is U+003A (:) and passwordTokenSeen is false, then set
                        //    passwordTokenSeen to true and continue.
                        if (code_unit == ':' && !password_token_seen_) {
                            password_token_seen_ = true;
                            continue;
                        }
                        // 2. Let encodedCodePoints be the result of running UTF-8 percent-encode
                        //    codePoint using the userinfo percent-encode set.
                        // 3. If passwordTokenSeen is true, then append encodedCodePoints to url's
                        //    password. 4. Otherwise, append encodedCodePoints to url's username.
                        // Bytes of a multi-byte code point are all percent-encoded alike.
                        auto byte = static_cast<unsigned char>(code_unit);
                        std::string& target = password_token_seen_ ? url_.password_ : url_.username_;
                        if (byte >= 0x80 || in_percent_encode_set(byte, PercentEncodeSet::Userinfo)) {
                            append_percent_encoded_byte(target, byte);
                        } else {
                            target.push_back(code_unit);
                        }
                    }
                    // 5. Set buffer to the empty string.
                    buffer_.clear();
                } else if (c == eof_code_point || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                    // 2. Otherwise, if one of the following is true: c is the EOF code point, U+002F
                    //    (/), U+003F (?), or U+0023 (#); url is special and c is U+005C (\); then:
                    // 1. If atSignSeen is true and buffer is the empty string, host-missing validation
                    //    error, return failure.
                    if (at_sign_seen_ && buffer_.empty()) return failure("empty host");
                    // 2. Decrease pointer by buffer's code point length + 1, set buffer to the empty
                    //    string, and set state to host state.
                    pointer_ -= static_cast<std::ptrdiff_t>(code_point_length(buffer_) + 1);
                    buffer_.clear();
                    state_ = UrlState::Host;
                } else {
                    // 3. Otherwise, append c to buffer.
                    append_code_point(buffer_, c);
                }
                break;

            // https://url.spec.whatwg.org/#host-state
            case UrlState::Host:
            case UrlState::Hostname:
                if (state_override_ && url_.scheme_ == "file") {
                    // 1. If state override is given and url's scheme is "file", then decrease pointer
                    //    by 1 and set state to file host state.
                    --pointer_;
                    state_ = UrlState::FileHost;
                } else if (c == ':' && !inside_brackets_) {
                    // 2. Otherwise, if c is U+003A (:) and insideBrackets is false, then:
                    // 1. If buffer is the empty string, host-missing validation error, return failure.
                    if (buffer_.empty()) return failure("empty host");
                    // 2. If state override is given and state override is hostname state, then return
                    //    failure.
                    if (state_override_ == UrlState::Hostname) return failure("port not allowed in hostname");
                    // 3. Let host be the result of host parsing buffer with url is not special.
                    // 4. If host is failure, then return failure.
                    auto host = parse_host(buffer_, !special());
                    if (!host) return std::unexpected(host.error());
                    // 5. Set url's host to host, buffer to the empty string, and state to port state.
                    url_.host_ = std::move(*host);
                    buffer_.clear();
                    state_ = UrlState::Port;
                } else if (c == eof_code_point || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                    // 3. Otherwise, if one of the following is true: c is the EOF code point, U+002F
                    //    (/), U+003F (?), or U+0023 (#); url is special and c is U+005C (\); then
                    //    decrease pointer by 1, and then:
                    --pointer_;
                    // 1. If url is special and buffer is the empty string, host-missing validation
                    //    error, return failure.
                    if (special() && buffer_.empty()) return failure("empty host");
                    // 2. Otherwise, if state override is given, buffer is the empty string, and either
                    //    url includes credentials or url's port is non-null, return failure.
                    if (state_override_ && buffer_.empty() && (url_.includes_credentials() || url_.port_))
                        return failure("empty host");
                    // 3. Let host be the result of host parsing buffer with url is not special.
                    // 4. If host is failure, then return failure.
                    auto host = parse_host(buffer_, !special());
                    if (!host) return std::unexpected(host.error());
                    // 5. Set url's host to host, buffer to the empty string, and state to path start state.
                    url_.host_ = std::move(*host);
                    buffer_.clear();
                    state_ = UrlState::PathStart;
                    // 6. If state override is given, then return.
                    if (state_override_) return {};
                } else {
                    // 4. Otherwise: if c is U+005B ([), then set insideBrackets to true; if c is
                    //    U+005D (]), then set insideBrackets to false; append c to buffer.
                    if (c == '[') inside_brackets_ = true;
                    if (c == ']') inside_brackets_ = false;
                    append_code_point(buffer_, c);
                }
                break;

            // https://url.spec.whatwg.org/#port-state
            case UrlState::Port:
                if (is_ascii_digit(c)) {
                    // 1. If c is an ASCII digit, append c to buffer.
                    buffer_.push_back(static_cast<char>(c));
                } else if (c == eof_code_point || c == '/' || c == '?' || c == '#' || (special() && c == '\\') ||
                           state_override_) {
                    // 2. Otherwise, if one of the following is true: c is the EOF code point, U+002F
                    //    (/), U+003F (?), or U+0023 (#); url is special and c is U+005C (\); or state
                    //    override is given; then:
                    // 1. If buffer is not the empty string, then:
                    if (!buffer_.empty()) {
                        // 1. Let port be the mathematical integer value that is represented by buffer
                        //    in radix-10 using ASCII digits for digits with values 0 through 9.
                        std::uint32_t port = 0;
                        for (char digit : buffer_) {
                            port = port * 10 + static_cast<std::uint32_t>(digit - '0');
                            // 2. If port is greater than 2^16 − 1, port-out-of-range validation error,
                            //    return failure.
                            if (port > 0xFFFF) return failure("invalid port number");
                        }
                        // 3. Set url's port to null, if port is url's scheme's default port; otherwise,
                        //    to port.
                        if (default_port(url_.scheme_) == port) {
                            url_.port_.reset();
                        } else {
                            url_.port_ = static_cast<std::uint16_t>(port);
                        }
                        // 4. Set buffer to the empty string.
                        buffer_.clear();
                        // 5. If state override is given, then return.
                        if (state_override_) return {};
                    }
                    // 2. If state override is given, then return failure.
                    if (state_override_) return failure("invalid port number");
                    // 3. Set state to path start state and decrease pointer by 1.
                    state_ = UrlState::PathStart;
                    --pointer_;
                } else {
                    // 3. Otherwise, port-invalid validation error, return failure.
                    return failure("invalid port number");
                }
                break;

            // https://url.spec.whatwg.org/#file-state
            case UrlState::File:
                // 1. Set url's scheme to "file".
                set_scheme("file");
                // 2. Set url's host to the empty host.
                url_.host_ = Host{EmptyHost{}};
                if (c == '/' || c == '\\') {
                    // 3. If c is U+002F (/) or U+005C (\), then: (if c is U+005C (\),
                    //    invalid-reverse-solidus validation error); set state to file slash state.
                    state_ = UrlState::FileSlash;
                } else if (base_ != nullptr && base_->scheme_ == "file") {
                    // 4. Otherwise, if base is non-null and base's scheme is "file":
                    // 1. Set url's host to base's host, url's path to a clone of base's path, and
                    //    url's query to base's query.
                    url_.host_ = base_->host_;
                    url_.path_ = base_->path_;
                    url_.query_ = base_->query_;
                    if (c == '?') {
                        // 2. If c is U+003F (?), then set url's query to the empty string and state
                        //    to query state.
                        url_.query_ = std::string{};
                        state_ = UrlState::Query;
                    } else if (c == '#') {
                        // 3. Otherwise, if c is U+0023 (#), set url's fragment to the empty string and
                        //    state to fragment state.
                        url_.fragment_ = std::string{};
                        state_ = UrlState::Fragment;
                    } else if (c != eof_code_point) {
                        // 4. Otherwise, if c is not the EOF code point:
                        // 1. Set url's query to null.
                        url_.query_.reset();
                        if (!starts_with_windows_drive_letter(input_, static_cast<std::size_t>(pointer_))) {
                            // 2. If the code point substring from pointer to the end of input does not
                            //    start with a Windows drive letter, then shorten url's path.
                            url_.shorten_path();
                        } else {
                            // 3. Otherwise: file-invalid-Windows-drive-letter validation error; set
                            //    url's path to « ».
                            url_.path_ = std::vector<std::string>{};
                        }
                        // 4. Set state to path state and decrease pointer by 1.
                        state_ = UrlState::Path;
                        --pointer_;
                    }
                } else {
                    // 5. Otherwise, set state to path state, and decrease pointer by 1.
                    state_ = UrlState::Path;
                    --pointer_;
                }
                break;

            // https://url.spec.whatwg.org/#file-slash-state
            case UrlState::FileSlash:
                if (c == '/' || c == '\\') {
                    // 1. If c is U+002F (/) or U+005C (\), then: (if c is U+005C (\),
                    //    invalid-reverse-solidus validation error); set state to file host state.
                    state_ = UrlState::FileHost;
                } else {
                    // 2. Otherwise:
                    // 1. If base is non-null and base's scheme is "file", then:
                    if (base_ != nullptr && base_->scheme_ == "file") {
                        // 1. Set url's host to base's host.
                        url_.host_ = base_->host_;
                        // 2. If the code point substring from pointer to the end of input does not
                        //    start with a Windows drive letter and base's path[0] is a normalized
                        //    Windows drive letter, then append base's path[0] to url's path.
                        const auto* base_path = std::get_if<std::vector<std::string>>(&base_->path_);
                        if (!starts_with_windows_drive_letter(input_, static_cast<std::size_t>(pointer_)) &&
                            base_path != nullptr && !base_path->empty() &&
                            is_normalized_windows_drive_letter((*base_path)[0])) {
                            segments().push_back((*base_path)[0]);
                        }
                    }
                    // 2. Set state to path state, and decrease pointer by 1.
                    state_ = UrlState::Path;
                    --pointer_;
                }
                break;

            // https://url.spec.whatwg.org/#file-host-state
            case UrlState::FileHost:
                // 1. If c is the EOF code point, U+002F (/), U+005C (\), U+003F (?), or U+0023 (#),
                //    then decrease pointer by 1 and then:
                if (c == eof_code_point || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --pointer_;
                    if (!state_override_ && is_windows_drive_letter(buffer_)) {
                        // 1. If state override is not given and buffer is a Windows drive letter,
                        //    file-invalid-Windows-drive-letter-host validation error, set state to path
                        //    state. (buffer is not reset here and is used in the path state.)
                        state_ = UrlState::Path;
                    } else if (buffer_.empty()) {
                        // 2. Otherwise, if buffer is the empty string, then: set url's host to the
                        //    empty host; if state override is given, then return; set state to path
                        //    start state.
                        url_.host_ = Host{EmptyHost{}};
                        if (state_override_) return {};
                        state_ = UrlState::PathStart;
                    } else {
                        // 3. Otherwise, run these steps:
                        // 1. Let host be the result of host parsing buffer with url is not special.
                        // 2. If host is failure, then return failure.
                        auto host = parse_host(buffer_, !special());
                        if (!host) return std::unexpected(host.error());
                        // 3. If host is "localhost", then set host to the empty host.
                        if (host->is_domain() && std::get<std::string>(host->value) == "localhost")
                            host = Host{EmptyHost{}};
                        // 4. Set url's host to host.
                        url_.host_ = std::move(*host);
                        // 5. If state override is given, then return.
                        if (state_override_) return {};
                        // 6. Set buffer to the empty string and state to path start state.
                        buffer_.clear();
                        state_ = UrlState::PathStart;
                    }
                } else {
                    // 2. Otherwise, append c to buffer.
                    append_code_point(buffer_, c);
                }
                break;

            // https://url.spec.whatwg.org/#path-start-state
            case UrlState::PathStart:
                if (special()) {
                    // 1. If url is special, then: set state to path state; if c is neither U+002F (/)
                    //    nor U+005C (\), then decrease pointer by 1.
                    state_ = UrlState::Path;
                    if (c != '/' && c != '\\') --pointer_;
                } else if (!state_override_ && c == '?') {
                    // 2. Otherwise, if state override is not given and c is U+003F (?), set url's
                    //    query to the empty string and state to query state.
                    url_.query_ = std::string{};
                    state_ = UrlState::Query;
                } else if (!state_override_ && c == '#') {
                    // 3. Otherwise, if state override is not given and c is U+0023 (#), set url's
                    //    fragment to the empty string and state to fragment state.
                    url_.fragment_ = std::string{};
                    state_ = UrlState::Fragment;
                } else if (c != eof_code_point) {
                    // 4. Otherwise, if c is not the EOF code point: set state to path state; if c is
                    //    not U+002F (/), then decrease pointer by 1.
                    state_ = UrlState::Path;
                    if (c != '/') --pointer_;
                } else if (state_override_ && !url_.host_) {
                    // 5. Otherwise, if state override is given and url's host is null, append the
                    //    empty string to url's path.
                    segments().emplace_back();
                }
                break;

            // https://url.spec.whatwg.org/#path-state
            case UrlState::Path:
                // 1. If one of the following is true: c is the EOF code point or U+002F (/); url is
                //    special and c is U+005C (\); state override is not given and c is U+003F (?) or
                //    U+0023 (#); then:
                if (c == eof_code_point || c == '/' || (special() && c == '\\') ||
                    (!state_override_ && (c == '?' || c == '#'))) {
                    // 1. (If url is special and c is U+005C (\), invalid-reverse-solidus validation error.)
                    const bool slash = c == '/' || (special() && c == '\\');
                    if (is_double_dot_segment(buffer_)) {
                        // 2. If buffer is a double-dot URL path segment, then: shorten url's path; if
                        //    neither c is U+002F (/), nor url is special and c is U+005C (\), append
                        //    the empty string to url's path.
                        url_.shorten_path();
                        if (!slash) segments().emplace_back();
                    } else if (is_single_dot_segment(buffer_) && !slash) {
                        // 3. Otherwise, if buffer is a single-dot URL path segment and if neither c is
                        //    U+002F (/), nor url is special and c is U+005C (\), append the empty
                        //    string to url's path.
                        segments().emplace_back();
                    } else if (!is_single_dot_segment(buffer_)) {
                        // 4. Otherwise, if buffer is not a single-dot URL path segment, then:
                        // 1. If url's scheme is "file", url's path is empty, and buffer is a Windows
                        //    drive letter, then replace the second code point in buffer with U+003A (:).
                        if (url_.scheme_ == "file" && segments().empty() && is_windows_drive_letter(buffer_))
                            buffer_[1] = ':';
                        // 2. Append buffer to url's path.
                        segments().push_back(std::move(buffer_));
                    }
                    // 5. Set buffer to the empty string.
                    buffer_.clear();
                    if (c == '?') {
                        // 6. If c is U+003F (?), then set url's query to the empty string and state to
                        //    query state.
                        url_.query_ = std::string{};
                        state_ = UrlState::Query;
                    }
                    if (c == '#') {
                        // 7. If c is U+0023 (#), then set url's fragment to the empty string and state
                        //    to fragment state.
                        url_.fragment_ = std::string{};
                        state_ = UrlState::Fragment;
                    }
                } else {
                    // 2. Otherwise: (invalid-URL-unit validation errors only); UTF-8 percent-encode c
                    //    using the path percent-encode set and append the result to buffer.
                    append_percent_encoded(buffer_, c, PercentEncodeSet::Path);
                }
                break;

            // https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
            case UrlState::OpaquePath: {
                if (!std::holds_alternative<std::string>(url_.path_)) url_.path_ = std::string{};
                std::string& path = std::get<std::string>(url_.path_);
                if (c == '?') {
                    // 1. If c is U+003F (?), then set url's query to the empty string and state to
                    //    query state.
                    url_.query_ = std::string{};
                    state_ = UrlState::Query;
                } else if (c == '#') {
                    // 2. Otherwise, if c is U+0023 (#), then set url's fragment to the empty string and
                    //    state to fragment state.
                    url_.fragment_ = std::string{};
                    state_ = UrlState::Fragment;
                } else if (c == ' ') {
                    // 3. Otherwise, if c is U+0020 SPACE: if remaining starts with U+003F (?) or
                    //    U+0023 (#), then append "%20" to url's path; otherwise, append U+0020 SPACE
                    //    to url's path.
                    if (remaining_starts_with(U"?") || remaining_starts_with(U"#")) {
                        path += "%20";
                    } else {
                        path.push_back(' ');
                    }
                } else if (c != eof_code_point) {
                    // 4. Otherwise, if c is not the EOF code point: (invalid-URL-unit validation
                    //    errors only); UTF-8 percent-encode c using the C0 control percent-encode set
                    //    and append the result to url's path.
                    append_percent_encoded(path, c, PercentEncodeSet::C0Control);
                }
                break;
            }

            // https://url.spec.whatwg.org/#query-state
            case UrlState::Query:
                // 1. (Only UTF-8 is supported, so the encoding never changes.)
                // 2. If one of the following is true: state override is not given and c is U+0023
                //    (#); c is the EOF code point; then:
                if ((!state_override_ && c == '#') || c == eof_code_point) {
                    if (!url_.query_) url_.query_ = std::string{};
                    // 1-3. Percent-encode buffer with the special-query percent-encode set if url is
                    //      special, the query percent-encode set otherwise, and append the result to
                    //      url's query. (Done code point by code point below; the result is the same
                    //      for UTF-8.)
                    // 4. If c is U+0023 (#), then set url's fragment to the empty string and state to
                    //    fragment state.
                    if (c == '#') {
                        url_.fragment_ = std::string{};
                        state_ = UrlState::Fragment;
                    }
                } else if (c != eof_code_point) {
                    // 3. Otherwise, if c is not the EOF code point: (invalid-URL-unit validation errors
                    //    only); append c to buffer.
                    if (!url_.query_) url_.query_ = std::string{};
                    append_percent_encoded(*url_.query_, c,
                                           special() ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query);
                }
                break;

            // https://url.spec.whatwg.org/#fragment-state
            case UrlState::Fragment:
                // 1. If c is not the EOF code point: (invalid-URL-unit validation errors only); UTF-8
                //    percent-encode c using the fragment percent-encode set and append the result to
                //    url's fragment.
                if (!url_.fragment_) url_.fragment_ = std::string{};
                if (c != eof_code_point) {
                    append_percent_encoded(*url_.fragment_, c, PercentEncodeSet::Fragment);
                }
                break;
        }
        if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
    }
    // 10. Return url.
    return {};
}

namespace {

// Steps 1-3 of the basic URL parser: trimming (only when no url is given) and tab/newline removal.
std::u32string preprocess(std::string_view input, bool trim) {
    // 1. If url is not given: ... remove any leading and trailing C0 control or space from input.
    if (trim) {
        while (!input.empty() && is_c0_control_or_space(static_cast<unsigned char>(input.front())))
            input.remove_prefix(1);
        while (!input.empty() && is_c0_control_or_space(static_cast<unsigned char>(input.back())))
            input.remove_suffix(1);
    }
    // 3. Remove all ASCII tab or newline from input.
    std::u32string code_points = utf8_decode(input);
    std::erase_if(code_points, [](char32_t c) { return c == '\t' || c == '\n' || c == '\r'; });
    return code_points;
}

}  // namespace

// https://url.spec.whatwg.org/#concept-url-parser
std::expected<Url, UrlError> Url::parse(std::string_view input, const Url* base) {
    // 1. Let url be the result of running the basic URL parser on input with base and encoding.
    // 2. If url is failure, return failure.
    // (3-4, the blob URL entry, do not apply: there is no blob URL store here.)
    Url url;
    UrlParser parser(preprocess(input, true), base, url, std::nullopt);
    auto result = parser.run();
    if (!result) return std::unexpected(result.error());
    // 5. Return url.
    return url;
}

std::expected<void, UrlError> Url::basic_parse(std::string_view input, const Url* base, Url& url,
                                               UrlState state_override) {
    UrlParser parser(preprocess(input, false), base, url, state_override);
    return parser.run();
}

// https://url.spec.whatwg.org/#url-path-serializer
std::string Url::serialize_path() const {
    // 1. If url has an opaque path, then return url's path.
    if (const auto* opaque = std::get_if<std::string>(&path_)) return *opaque;
    // 2. Let output be the empty string.
    // 3. For each segment of url's path: append U+002F (/) followed by segment to output.
    std::string output;
    for (const auto& segment : std::get<std::vector<std::string>>(path_)) {
        output.push_back('/');
        output += segment;
    }
    // 4. Return output.
    return output;
}

// https://url.spec.whatwg.org/#concept-url-serializer
std::string Url::serialize(ExcludeFragment exclude_fragment) const {
    // 1. Let output be url's scheme and U+003A (:) concatenated.
    std::string output = scheme_;
    output.push_back(':');
    // 2. If url's host is non-null:
    if (host_) {
        // 1. Append "//" to output.
        output += "//";
        // 2. If url includes credentials, then: append url's username to output; if url's password
        //    is not the empty string, then append U+003A (:), followed by url's password, to output;
        //    append U+0040 (@) to output.
        if (includes_credentials()) {
            output += username_;
            if (!password_.empty()) {
                output.push_back(':');
                output += password_;
            }
            output.push_back('@');
        }
        // 3. Append url's host, serialized, to output.
        output += host_->serialize();
        // 4. If url's port is non-null, append U+003A (:) followed by url's port, serialized, to output.
        if (port_) {
            output.push_back(':');
            output += std::to_string(*port_);
        }
    }
    // 3. If url's host is null, url does not have an opaque path, url's path's size is greater than
    //    1, and url's path[0] is the empty string, then append U+002F (/) followed by U+002E (.) to
    //    output.
    if (!host_) {
        const auto* path = std::get_if<std::vector<std::string>>(&path_);
        if (path != nullptr && path->size() > 1 && (*path)[0].empty()) output += "/.";
    }
    // 4. Append the result of URL path serializing url to output.
    output += serialize_path();
    // 5. If url's query is non-null, append U+003F (?), followed by url's query, to output.
    if (query_) {
        output.push_back('?');
        output += *query_;
    }
    // 6. If exclude fragment is false and url's fragment is non-null, then append U+0023 (#),
    //    followed by url's fragment, to output.
    if (exclude_fragment == ExcludeFragment::No && fragment_) {
        output.push_back('#');
        output += *fragment_;
    }
    // 7. Return output.
    return output;
}

// https://url.spec.whatwg.org/#concept-url-origin, serialized as
// https://url.spec.whatwg.org/#ascii-serialization-of-an-origin
std::string Url::origin() const {
    if (scheme_ == "blob") {
        // 1. (No blob URL entries here.)
        // 2. Let pathURL be the result of parsing the result of URL path serializing url.
        auto path_url = Url::parse(serialize_path());
        // 3. If pathURL is failure, then return a new opaque origin.
        // 4. If pathURL's scheme is "http", "https", or "file", then return pathURL's origin.
        if (path_url && (path_url->scheme_ == "http" || path_url->scheme_ == "https" || path_url->scheme_ == "file"))
            return path_url->origin();
        // 5. Return a new opaque origin.
        return "null";
    }
    // "ftp", "http", "https", "ws", "wss": return the tuple origin (url's scheme, url's host,
    // url's port, null).
    if (scheme_ == "ftp" || scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss") {
        // 1. If origin is an opaque origin, then return "null".
        // 2. Otherwise, let result be origin's scheme.
        std::string result = scheme_;
        // 3. Append "://" to result.
        result += "://";
        // 4. Append origin's host, serialized, to result.
        if (host_) result += host_->serialize();
        // 5. If origin's port is non-null, append a U+003A COLON character (:), and origin's port,
        //    serialized, to result.
        if (port_) {
            result.push_back(':');
            result += std::to_string(*port_);
        }
        // 6. Return result.
        return result;
    }
    // "file" (left to the implementation: opaque here) and every other scheme: a new opaque origin.
    return "null";
}

// https://url.spec.whatwg.org/#dom-url-hostname
std::string Url::hostname() const {
    // 1. If this's URL's host is null, then return the empty string.
    // 2. Return this's URL's host, serialized.
    return host_ ? host_->serialize() : std::string{};
}

}  // namespace korvel::net
