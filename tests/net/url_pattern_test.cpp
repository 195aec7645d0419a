/*
 * Checks the URL pattern compiler and matcher in three ways: against the WPT data, with
 * hand-written cases, and against regular expressions run by node. In the WPT part, run_case
 * compiles a JSON entry, compares the component strings, then executes the inputs and compares the
 * groups, stopping at the first mismatch. The random part first gathers its patterns and inputs,
 * hands them to node in one batch and only then compares, so the cases and the oracle's array must
 * keep the same order. Both of these parts skip themselves when the data or node is absent.
 */
#include "net/url_pattern.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <nlohmann/json.hpp>

#include "net/url_interface.hpp"
#include "net/url_pattern_parser.hpp"
#include "wpt_data.hpp"

namespace korvel::net {
namespace {

using nlohmann::json;

// ---------------------------------------------------------------------------------------------
// Web Platform Tests: urlpattern/resources/urlpatterntestdata.json, checked the way the WPT
// harness (urlpattern/resources/urlpattern-test.js) checks it.

constexpr const char* kComponents[] = {"protocol", "username", "password", "hostname",
                                       "port",     "pathname", "search",   "hash"};

// Returned by reference so that init_from_json can assign through it. A name that matches none of
// the eight falls through to base_url, so a misspelt component would be written there without any
// error.
std::optional<std::string>& member(UrlPatternInit& init, std::string_view name) {
    if (name == "protocol") return init.protocol;
    if (name == "username") return init.username;
    if (name == "password") return init.password;
    if (name == "hostname") return init.hostname;
    if (name == "port") return init.port;
    if (name == "pathname") return init.pathname;
    if (name == "search") return init.search;
    if (name == "hash") return init.hash;
    return init.base_url;
}

// Only keys present in the object are set. An absent component stays nullopt, while an empty
// string is kept as a set value, and the pattern tests depend on that difference.
UrlPatternInit init_from_json(const json& object) {
    UrlPatternInit init;
    for (const char* name : kComponents) {
        if (object.contains(name)) member(init, name) = object[name].get<std::string>();
    }
    if (object.contains("baseURL")) init.base_url = object["baseURL"].get<std::string>();
    return init;
}

// The last return serves "hash" and would also serve an unknown name, so callers must pass names
// from kComponents, as run_case does. The same holds for component_result.
const std::string& pattern_string(const UrlPattern& pattern, std::string_view component) {
    if (component == "protocol") return pattern.protocol();
    if (component == "username") return pattern.username();
    if (component == "password") return pattern.password();
    if (component == "hostname") return pattern.hostname();
    if (component == "port") return pattern.port();
    if (component == "pathname") return pattern.pathname();
    if (component == "search") return pattern.search();
    return pattern.hash();
}

const UrlPatternComponentResult& component_result(const UrlPatternResult& result, std::string_view component) {
    if (component == "protocol") return result.protocol;
    if (component == "username") return result.username;
    if (component == "password") return result.password;
    if (component == "hostname") return result.hostname;
    if (component == "port") return result.port;
    if (component == "pathname") return result.pathname;
    if (component == "search") return result.search;
    return result.hash;
}

// The URL getters the harness reads from a base URL, without their "?", "#" and ":".
std::string base_url_component(const Url& url, std::string_view component) {
    if (component == "protocol") return url.scheme();
    if (component == "hostname") return url.hostname();
    if (component == "port") return url_interface::port(url);
    if (component == "pathname") return url_interface::pathname(url);
    if (component == "search") return url.query().value_or("");
    if (component == "hash") return url.fragment().value_or("");
    // Username and password end here. run_case does not ask for them, because a base URL does not
    // pass its credentials on to a pattern.
    return "";
}

// new URLPattern(...entry.pattern), through the binding's overloads.
std::expected<UrlPattern, UrlPatternError> construct(const json& args) {
    auto options_from = [](const json& o) {
        UrlPatternOptions options;
        if (o.contains("ignoreCase")) options.ignore_case = o["ignoreCase"].get<bool>();
        return options;
    };
    // A call with no arguments is the same as one with an empty init: every component is left out.
    if (args.empty()) return UrlPattern::compile(UrlPatternInit{});
    if (args[0].is_string()) {
        std::string input = args[0].get<std::string>();
        if (args.size() == 1) return UrlPattern::compile(input);
        if (args[1].is_string()) {
            UrlPatternOptions options = args.size() > 2 ? options_from(args[2]) : UrlPatternOptions{};
            return UrlPattern::compile(input, args[1].get<std::string>(), options);
        }
        // (input, options, baseURL) matches no overload of the binding: a TypeError.
        if (args.size() > 2) return std::unexpected(UrlPatternError{"no such overload"});
        return UrlPattern::compile(input, std::nullopt, options_from(args[1]));
    }
    // (init, baseURL) is a TypeError in the standard's initialize step 3.2.
    if (args.size() > 1 && args[1].is_string()) return std::unexpected(UrlPatternError{"base URL with an init"});
    return UrlPattern::compile(init_from_json(args[0]), args.size() > 1 ? options_from(args[1]) : UrlPatternOptions{});
}

// Refused is kept apart from Fail so that patterns needing regular expression groups are counted
// without failing the test. The default is Pass, so an empty return {} means the case passed; why
// is filled in for Fail only.
struct CaseOutcome {
    enum Kind { Pass, Refused, Fail } kind = Pass;
    std::string why;
};

CaseOutcome run_case(const json& entry) {
    const json& args = entry["pattern"];
    // expected_obj has two forms: the string "error", or an object with the expected pattern
    // strings. Past the expect_error block only the object form, or none, is left.
    bool expect_error = entry.contains("expected_obj") && entry["expected_obj"] == "error";
    auto pattern = construct(args);
    if (expect_error) {
        // Any refusal satisfies an expected error, whatever its message, so a pattern refused for
        // its regular expression groups counts as passed here and not as Refused.
        if (pattern) return {CaseOutcome::Fail, "compiled a pattern the standard refuses"};
        return {};
    }
    if (!pattern) {
        // The message is compared as a whole. If its wording changed in one place only, these
        // cases would turn from Refused into Fail.
        if (pattern.error().message == regexp_groups_unsupported) return {CaseOutcome::Refused, ""};
        return {CaseOutcome::Fail, "compile failed: " + pattern.error().message};
    }

    // A component listed here is expected to have an empty pattern string, and later, when the
    // entry does not describe its match, to have no groups at all instead of the wildcard's group
    // "0".
    std::vector<std::string> empty_components;
    if (entry.contains("exactly_empty_components")) {
        empty_components = entry["exactly_empty_components"].get<std::vector<std::string>>();
    }
    auto is_exactly_empty = [&](const std::string& c) {
        return std::find(empty_components.begin(), empty_components.end(), c) != empty_components.end();
    };

    // Compiled pattern strings.
    std::optional<Url> base;
    // The base URL serves only to work out the expected strings; construct has already passed it
    // to the compiler. One that does not parse leaves base empty, and the expectation then falls
    // back to "*".
    if (!args.empty() && args[0].is_object() && args[0].contains("baseURL")) {
        if (auto u = Url::parse(args[0]["baseURL"].get<std::string>())) base = *u;
    } else if (args.size() > 1 && args[1].is_string()) {
        if (auto u = Url::parse(args[1].get<std::string>())) base = *u;
    }
    static const std::map<std::string, std::vector<std::string>> earlier_components{
        {"protocol", {}},
        {"hostname", {"protocol"}},
        {"port", {"protocol", "hostname"}},
        {"username", {}},
        {"password", {}},
        {"pathname", {"protocol", "hostname", "port"}},
        {"search", {"protocol", "hostname", "port", "pathname"}},
        {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
    };
    // The first rule that applies decides the expected string: the entry's own expectation, an
    // exactly empty component, a non-empty value in the init, a more general component given in
    // the init, the base URL, and last the wildcard. Reordering the branches would change the
    // expectations.
    for (const char* component : kComponents) {
        std::string expected;
        const json* expected_obj = entry.contains("expected_obj") ? &entry["expected_obj"] : nullptr;
        if (expected_obj && expected_obj->contains(component)) {
            expected = (*expected_obj)[component].get<std::string>();
        } else if (is_exactly_empty(component)) {
            expected = "";
        } else if (!args.empty() && args[0].is_object() && args[0].contains(component) &&
                   !args[0][component].get<std::string>().empty()) {
            // The init's text is expected back unchanged. Where compiling normalizes it, the entry
            // has to give the result in expected_obj, which is looked at first.
            expected = args[0][component].get<std::string>();
        } else if (!args.empty() && args[0].is_object() &&
                   std::any_of(earlier_components.at(component).begin(), earlier_components.at(component).end(),
                               [&](const std::string& c) { return args[0].contains(c); })) {
            expected = "*";
        } else if (base && std::string_view(component) != "username" && std::string_view(component) != "password") {
            expected = base_url_component(*base, component);
        } else {
            expected = "*";
        }
        if (pattern_string(*pattern, component) != expected) {
            return {CaseOutcome::Fail, std::string("pattern string of ") + component + " is \"" +
                                           pattern_string(*pattern, component) + "\", expected \"" + expected + "\""};
        }
    }

    // Without expected_match the entry tests compiling only, so it has passed once the component
    // strings agree.
    if (!entry.contains("expected_match")) return {};
    // The two arms differ in value category, so the conditional yields a temporary, a copy when
    // the entry has inputs. Binding it to a const reference keeps it alive to the end of the
    // function.
    const json& inputs = entry.contains("inputs") ? entry["inputs"] : json::array();
    const json& expected_match = entry["expected_match"];

    // pattern.exec(...entry.inputs)
    if (!inputs.empty() && inputs[0].is_object() && inputs.size() > 1) {
        // exec(init, baseURL) is a TypeError.
        if (expected_match == "error") return {};
        return {CaseOutcome::Fail, "exec(init, baseURL) must throw"};
    }
    std::optional<UrlPatternResult> result;
    if (inputs.empty()) {
        // No inputs means executing against an empty init, where the components are empty strings.
        result = pattern->exec(UrlPatternInit{});
    } else if (inputs[0].is_object()) {
        result = pattern->exec(init_from_json(inputs[0]));
    } else if (inputs.size() > 1) {
        result = pattern->exec(inputs[0].get<std::string>(), inputs[1].get<std::string>());
    } else {
        result = pattern->exec(inputs[0].get<std::string>());
    }
    // A null expectation means that the inputs must not match. It differs from a missing key,
    // which was dealt with above and ends the case before anything is executed.
    if (expected_match.is_null()) {
        if (result) return {CaseOutcome::Fail, "matched, expected no match"};
        return {};
    }
    if (!result) return {CaseOutcome::Fail, "no match, expected a match"};
    for (const char* component : kComponents) {
        std::string expected_input;
        std::map<std::string, std::optional<std::string>> expected_groups;
        if (expected_match.contains(component)) {
            const json& c = expected_match[component];
            expected_input = c["input"].get<std::string>();
            for (const auto& [name, value] : c["groups"].items()) {
                // A JSON null stands for a group that took no part in the match. It becomes
                // nullopt and so stays distinct from a group that matched the empty string.
                expected_groups[name] = value.is_null() ? std::nullopt : std::optional(value.get<std::string>());
            }
        } else if (!is_exactly_empty(component)) {
            // A component the entry leaves out is taken to be "*" matched against nothing: its
            // input is empty, and its single unnamed group "0" holds the empty string.
            expected_groups["0"] = "";
        }
        const UrlPatternComponentResult& actual = component_result(*result, component);
        // Copied into a map so that groups are compared by name, whatever order the matcher lists
        // them in.
        std::map<std::string, std::optional<std::string>> actual_groups(actual.groups.begin(), actual.groups.end());
        if (actual.input != expected_input || actual_groups != expected_groups) {
            std::ostringstream why;
            why << component << ": input \"" << actual.input << "\" (expected \"" << expected_input << "\"), groups {";
            for (const auto& [k, v] : actual_groups) why << k << ":" << (v ? "\"" + *v + "\"" : "undefined") << " ";
            why << "} expected {";
            for (const auto& [k, v] : expected_groups) why << k << ":" << (v ? "\"" + *v + "\"" : "undefined") << " ";
            why << "}";
            return {CaseOutcome::Fail, why.str()};
        }
    }
    return {};
}

// Refused cases do not fail the test, so a rise in their number shows only in the printed line and
// the recorded properties. Only a case with the outcome Fail breaks it.
TEST(UrlPatternWpt, test_data_passes_or_is_refused_as_regexp) {
    constexpr std::string_view kData = "urlpattern/resources/urlpatterntestdata.json";
    auto loaded = wpt::load(kData);
    if (!loaded) GTEST_SKIP() << "no URL Pattern test data at " << wpt::data_path(kData);
    const json& data = *loaded;

    int passed = 0;
    int refused = 0;
    int failed = 0;
    for (const json& entry : data) {
        CaseOutcome outcome = run_case(entry);
        switch (outcome.kind) {
            case CaseOutcome::Pass: ++passed; break;
            case CaseOutcome::Refused: ++refused; break;
            case CaseOutcome::Fail:
                ++failed;
                ADD_FAILURE() << "pattern " << entry["pattern"].dump() << " inputs "
                              << (entry.contains("inputs") ? entry["inputs"].dump() : "-") << ": " << outcome.why;
                break;
        }
    }
    std::cout << "URL Pattern WPT: " << data.size() << " cases, " << passed << " passed, " << refused
              << " refused (regular expression groups), " << failed << " failed\n";
    // Recorded properties go into the XML or JSON report of the test run, where the counts can be
    // followed without reading the output.
    RecordProperty("passed", passed);
    RecordProperty("refused", refused);
    EXPECT_EQ(failed, 0);
}

// ---------------------------------------------------------------------------------------------
// The shell's permission table.

TEST(RemoteAddressPattern, loopback_origin_with_any_path_query_fragment) {
    auto pattern = compile_remote_address_pattern("http://127.0.0.1:18181/*");
    ASSERT_TRUE(pattern) << pattern.error().message;
    EXPECT_EQ(pattern->protocol(), "http");
    EXPECT_EQ(pattern->hostname(), "127.0.0.1");
    EXPECT_EQ(pattern->port(), "18181");
    EXPECT_EQ(pattern->pathname(), "/*");
    EXPECT_EQ(pattern->username(), "*");
    EXPECT_EQ(pattern->password(), "*");
    EXPECT_EQ(pattern->search(), "*");
    EXPECT_EQ(pattern->hash(), "*");

    struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"http://127.0.0.1:18181/", true},
        {"http://127.0.0.1:18181", true},
        {"http://127.0.0.1:18181/a/b?x=1#f", true},
        {"http://127.0.0.1:18181/index.html?", true},
        {"http://user:pw@127.0.0.1:18181/x", true},
        {"HTTP://127.0.0.1:18181/a", true},
        {"http://localhost:18181/", false},
        {"https://127.0.0.1:18181/", false},
        {"http://127.0.0.1/", false},
        {"http://127.0.0.1:18182/", false},
        {"http://127.0.0.2:18181/", false},
        {"http://127.0.0.1.evil.example:18181/", false},
        {"ws://127.0.0.1:18181/", false},
    };
    for (const auto& c : cases) {
        auto url = Url::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(pattern->test(*url), c.allowed) << c.url;
    }
}

// A lone "/", "?" or "#" counts as left out and opens the whole part. Any longer text is kept as
// written: "/app" without a star covers that path alone, while its missing fragment still becomes
// "*".
TEST(RemoteAddressPattern, left_out_or_empty_parts_become_wildcards) {
    struct {
        const char* pattern;
        const char* pathname;
        const char* search;
        const char* hash;
    } cases[] = {
        {"http://127.0.0.1:18181", "*", "*", "*"},
        {"http://127.0.0.1:18181/", "*", "*", "*"},
        {"http://127.0.0.1:18181/?#", "*", "*", "*"},
        {"http://127.0.0.1:18181#", "*", "*", "*"},
        {"http://127.0.0.1:18181/app/*", "/app/*", "*", "*"},
        {"http://127.0.0.1:18181/app?mode=1", "/app", "mode=1", "*"},
    };
    for (const auto& c : cases) {
        auto pattern = compile_remote_address_pattern(c.pattern);
        ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error().message;
        EXPECT_EQ(pattern->pathname(), c.pathname) << c.pattern;
        EXPECT_EQ(pattern->search(), c.search) << c.pattern;
        EXPECT_EQ(pattern->hash(), c.hash) << c.pattern;
    }
    auto app = compile_remote_address_pattern("http://127.0.0.1:18181/app/*");
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->test(*Url::parse("http://127.0.0.1:18181/app/x?y#z")));
    EXPECT_FALSE(app->test(*Url::parse("http://127.0.0.1:18181/other")));
}

TEST(RemoteAddressPattern, refuses_patterns_without_protocol_or_malformed) {
    // The port 99999 is above 65535, the largest there is, and a space cannot stand in a host
    // name.
    for (const char* bad : {"/only/a/path", "127.0.0.1:18181/(\\d+)", "http://127.0.0.1:99999/", "http://bad host/"}) {
        EXPECT_FALSE(compile_remote_address_pattern(bad)) << bad;
    }
}

// ---------------------------------------------------------------------------------------------
// Behaviour the test data touches only lightly.

TEST(UrlPattern, custom_regexp_groups_are_refused_with_a_clear_error) {
    // The group is tried without a name, with a name, and within the host name, since each
    // component is compiled separately.
    for (const char* pattern : {"https://example.com/(\\d+)", "https://example.com/:id(\\d+)", "https://(a|b).example/"}) {
        auto compiled = UrlPattern::compile(pattern);
        ASSERT_FALSE(compiled) << pattern;
        EXPECT_EQ(compiled.error().message, "regular expression groups are not supported") << pattern;
    }
    // The wildcards' own expressions are not custom.
    auto full = UrlPattern::compile("https://example.com/(.*)");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->pathname(), "/*");
    // The pattern string is generated again from the parsed parts, so a group spelled exactly like
    // the path's own segment expression comes back as a plain :id.
    auto segment = UrlPattern::compile("https://example.com/:id([^\\/]+?)");
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->pathname(), "/:id");
}

TEST(UrlPattern, ignore_case_applies_to_path_query_and_fragment_only) {
    UrlPatternInit init;
    init.protocol = "https";
    init.username = "Bob";
    init.hostname = "example.com";
    init.pathname = "/Docs/:id";
    init.search = "Q=1";
    init.hash = "Top";
    auto pattern = UrlPattern::compile(init, UrlPatternOptions{.ignore_case = true});
    ASSERT_TRUE(pattern) << pattern.error().message;
    EXPECT_TRUE(pattern->test("https://Bob@example.com/DOCS/X?q=1#tOP"));
    EXPECT_FALSE(pattern->test("https://bob@example.com/docs/x?q=1#top"));  // username keeps its case
    auto exact = UrlPattern::compile(init);
    ASSERT_TRUE(exact);
    // Only the path differs here: query and fragment have the pattern's case, so the refusal comes
    // from "docs" against "Docs".
    EXPECT_FALSE(exact->test("https://Bob@example.com/docs/x?Q=1#Top"));
    EXPECT_TRUE(exact->test("https://Bob@example.com/Docs/x?Q=1#Top"));
}

// Serves for patterns and inputs alike: the components left unset become wildcards in a pattern
// and empty strings in an input, so only the pathname decides the match.
UrlPatternInit pathname_init(std::string pathname) {
    UrlPatternInit init;
    init.pathname = std::move(pathname);
    return init;
}

TEST(UrlPattern, nested_wildcards_on_long_input_finish) {
    // A naive backtracking matcher takes exponential time on these; ours visits each state once.
    auto pattern = UrlPattern::compile("https://example.com/*a*a*a*a*a*a*a*a*a*a*b");
    ASSERT_TRUE(pattern);
    std::string path(20000, 'a');
    // There is no "b" to end on, so the matcher has to rule out every way of sharing the letters
    // among the stars before it can answer.
    EXPECT_FALSE(pattern->test("https://example.com/" + path));
    EXPECT_TRUE(pattern->test("https://example.com/" + path + "b"));

    auto groups = UrlPattern::compile(pathname_init("{/:a}+{/:b}*{/*}?/end"));
    ASSERT_TRUE(groups) << groups.error().message;
    std::string segments;
    for (int i = 0; i < 3000; ++i) segments += "/x";
    EXPECT_FALSE(groups->test(pathname_init(segments)));
    auto m = groups->exec(pathname_init(segments + "/end"));
    ASSERT_TRUE(m);
    // The first group is greedy and takes all 3000 segments, leaving "/end" to the fixed text. Its
    // value lacks the leading "/" but keeps the ones between repetitions: "x/x/...", which is
    // segments without its first character.
    EXPECT_EQ(m->pathname.groups[0].second, segments.substr(1));
}

// ---------------------------------------------------------------------------------------------
// The matcher against the regular expression the standard would build, on many small random
// pathname patterns: match or not, and every group value, must agree.

std::string modifier_text(PartModifier m) { return std::string(modifier_to_string(m)); }

// https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list
std::string standard_regexp(const std::vector<Part>& parts, const PatternOptions& options) {
    // The anchors make the expression cover the whole input. Each part that is not fixed text adds
    // exactly one capturing group, so groups can be compared by position with those of the
    // matcher.
    std::string result = "^";
    for (const Part& part : parts) {
        if (part.type == PartType::FixedText) {
            if (part.modifier == PartModifier::None) {
                result += escape_regexp_string(part.value);
            } else {
                // The group makes the modifier apply to the whole text: {ab}+ must become (?:ab)+,
                // since ab+ would repeat only the "b".
                result += "(?:" + escape_regexp_string(part.value) + ")" + modifier_text(part.modifier);
            }
            continue;
        }
        std::string value = part.type == PartType::SegmentWildcard ? generate_segment_wildcard_regexp(options)
                                                                   : std::string(full_wildcard_regexp_value);
        std::string prefix = escape_regexp_string(part.prefix);
        std::string suffix = escape_regexp_string(part.suffix);
        if (part.prefix.empty() && part.suffix.empty()) {
            if (part.modifier == PartModifier::None || part.modifier == PartModifier::Optional) {
                result += "(" + value + ")" + modifier_text(part.modifier);
            } else {
                // The repetition stands inside the capture. Outside it, the group would hold only
                // the last repetition and not all the text matched.
                result += "((?:" + value + ")" + modifier_text(part.modifier) + ")";
            }
            continue;
        }
        if (part.modifier == PartModifier::None || part.modifier == PartModifier::Optional) {
            // Prefix and suffix stay outside the capture but under the modifier: {/:n}? matches
            // "/a" with the group "a", or nothing at all with the group undefined.
            result += "(?:" + prefix + "(" + value + ")" + suffix + ")" + modifier_text(part.modifier);
            continue;
        }
        // Further repetitions are joined by suffix and prefix inside the capture, so {/:n}+ on
        // "/a/b" gives "a/b". One value is always required here; for zero or more, the "?" added
        // next makes the whole optional.
        result += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" + suffix + ")";
        if (part.modifier == PartModifier::ZeroOrMore) result += "?";
    }
    return result + "$";
}

// Runs node on a script and returns its standard output, or nullopt when node is not there.
std::optional<std::string> run_node(const std::string& script, const std::string& input_json) {
    if (std::system("node --version > /dev/null 2>&1") != 0) return std::nullopt;
    // The process id keeps test processes running at the same time out of each other's files.
    auto dir = std::filesystem::temp_directory_path() / ("korvel-urlpattern-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Each stream is a temporary destroyed at the end of its statement, so both files are flushed
    // and closed before node reads them.
    std::ofstream(dir / "oracle.js") << script;
    std::ofstream(dir / "cases.json") << input_json;
    std::string command = "node " + (dir / "oracle.js").string() + " " + (dir / "cases.json").string();
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        ::pclose(pipe);
    }
    // Only after pclose, which waits for node to end, are the files no longer needed.
    std::filesystem::remove_all(dir);
    return output;
}

// Random small patterns for each component shape; for each, the regular expression the standard
// builds is run by a real ECMAScript engine (node) and must give exactly our matches and groups.
TEST(UrlPatternMatcher, agrees_with_the_standard_regular_expression) {
    // The joined pieces such as "{/" and "}*" make well-formed groups with prefixes and modifiers
    // more likely than single characters would. No piece has a parenthesis, so custom regular
    // expressions do not come up.
    const std::vector<std::string> pieces{"/", ".", "a", "b", ":n", "*", "{", "}", "?", "+", "{/", "{.", "{a", "b}", "}?", "}*", "}+"};
    const std::vector<std::string> letters{"/", ".", "a", "b", "ab", "/a", "A"};
    // Leaves the text as it is, so that both sides see the same pattern and no URL encoding gets
    // between them.
    const EncodingCallback identity = [](std::string_view v) -> std::expected<std::string, UrlPatternError> {
        return std::string(v);
    };
    struct Case {
        std::string pattern;
        PatternOptions options;
        UrlPatternComponent component;
        std::vector<std::string> inputs;
    };
    std::vector<Case> cases;
    json oracle_input = json::array();
    // The seed is fixed and the engine's sequence is laid down by the C++ standard. Taking
    // remainders, and not a library distribution, keeps the cases the same with every standard
    // library.
    std::mt19937 random(12345);
    while (cases.size() < 3000) {
        PatternOptions options = std::vector{default_options(), hostname_options(), pathname_options()}[random() % 3];
        options.ignore_case = random() % 4 == 0;
        std::string pattern;
        int length = 1 + static_cast<int>(random() % 7);
        int names = 0;
        for (int i = 0; i < length; ++i) {
            std::string piece = pieces[random() % pieces.size()];
            // Numbered as :n0, :n1 and so on, because a pattern that uses a name twice is refused.
            if (piece == ":n") piece += std::to_string(names++);
            pattern += piece;
        }
        auto parts = parse_pattern_string(pattern, options, identity);
        // Many random strings are not valid patterns. They are dropped without being counted, so
        // the loop goes on until 3000 valid ones are found.
        if (!parts) continue;
        auto component = UrlPatternComponent::compile(pattern, identity, options);
        ASSERT_TRUE(component) << pattern;
        std::vector<std::string> inputs;
        // Each input has zero to five pieces, so the empty string is tried too. Inputs are not
        // chosen to match, and agreement on a refusal counts as much as on a match.
        for (int k = 0; k < 12; ++k) {
            std::string input;
            int n = static_cast<int>(random() % 6);
            for (int i = 0; i < n; ++i) input += letters[random() % letters.size()];
            inputs.push_back(input);
        }
        // Both arrays get one element in each round, so index c means the same case in both. The
        // JSON copies the inputs before the next statement moves them away.
        oracle_input.push_back({{"re", standard_regexp(*parts, options)},
                                {"flags", options.ignore_case ? "vi" : "v"},
                                {"inputs", inputs}});
        cases.push_back({pattern, options, std::move(*component), std::move(inputs)});
    }
    // Node 20's V8 gets "[^]" wrong under the v flag (/^[^]+?$/v fails on "ab"); "[\s\S]" is the
    // same set and is handled right.
    const std::string script = R"(
const cases = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
process.stdout.write(JSON.stringify(cases.map(c => {
  const re = new RegExp(c.re.replaceAll('[^]', '[\\s\\S]'), c.flags);
  return c.inputs.map(i => { const m = re.exec(i); return m ? Array.from(m).slice(1).map(x => x === undefined ? null : x) : null; });
})));
)";
    auto output = run_node(script, oracle_input.dump());
    if (!output) GTEST_SKIP() << "node is not installed; no ECMAScript engine to compare with";
    json expected_all = json::parse(*output);
    // Has to hold before the loops below, which index node's answer by case number.
    ASSERT_EQ(expected_all.size(), cases.size());
    int compared = 0;
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const Case& test_case = cases[c];
        for (std::size_t k = 0; k < test_case.inputs.size(); ++k) {
            // Null means that the input did not match. Otherwise it is an array without the whole
            // match, so element g is the value of group g, with null for an undefined group.
            const json& expected = expected_all[c][k];
            const std::string& input = test_case.inputs[k];
            auto actual = test_case.component.exec(input);
            std::string where = "pattern \"" + test_case.pattern + "\" (regexp " + oracle_input[c]["re"].get<std::string>() +
                                " " + oracle_input[c]["flags"].get<std::string>() + ") input \"" + input + "\"";
            ASSERT_EQ(actual.has_value(), !expected.is_null()) << where;
            // Counted before the jump for inputs that do not match, so the total comes to 3000 *
            // 12 = 36000 and shows that no input was left out.
            ++compared;
            if (!actual) continue;
            ASSERT_EQ(actual->groups.size(), expected.size()) << where;
            for (std::size_t g = 0; g < actual->groups.size(); ++g) {
                const auto& value = actual->groups[g].second;
                ASSERT_EQ(value.has_value(), !expected[g].is_null()) << where << " group " << g;
                if (value) {
                    ASSERT_EQ(*value, expected[g].get<std::string>()) << where << " group " << g;
                }
            }
        }
    }
    EXPECT_EQ(compared, 3000 * 12);
}

}  // namespace
}  // namespace korvel::net
