// Conformance against the Web Platform Tests data for the URL Standard, read at run time from
// KORVEL_TESTDATA_DIR/wpt/url/resources. Each file is one test; failures list the cases.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "net/url.hpp"
#include "net/url_interface.hpp"
#include "net/utf8.hpp"
#include "idna_differences.hpp"
#include "wpt_data.hpp"

namespace korvel::net {
namespace {

using nlohmann::json;

#define LOAD_OR_SKIP(var, name)                                                                       \
    auto var##_loaded = wpt::load(std::string("url/resources/") + name);                               \
    if (!var##_loaded)                                                                                 \
        GTEST_SKIP() << "WPT test data not found at "                                                  \
                     << wpt::data_path(std::string("url/resources/") + name).string()                  \
                     << " (KORVEL_TESTDATA_DIR); conformance not checked";                              \
    const json& var = *var##_loaded

struct Tally {
    int passed = 0;
    int failed = 0;
    int known = 0;
    std::ostringstream failures;

    void fail(const std::string& what) {
        ++failed;
        if (failed <= 40) failures << "  " << what << "\n";
    }
    void report(const char* file) {
        std::cout << "[ WPT      ] " << file << ": " << passed << "/" << (passed + failed + known) << " passed";
        if (known != 0) std::cout << ", " << known << " skipped (" << test::idna_difference_reason << ")";
        std::cout << "\n";
        EXPECT_EQ(failed, 0) << file << " failures:\n" << failures.str();
    }
};

std::string getter(const Url& url, const std::string& name) {
    if (name == "href") return url.href();
    if (name == "origin") return url.origin();
    if (name == "protocol") return url_interface::protocol(url);
    if (name == "username") return url.username();
    if (name == "password") return url.password();
    if (name == "host") return url_interface::host(url);
    if (name == "hostname") return url.hostname();
    if (name == "port") return url_interface::port(url);
    if (name == "pathname") return url_interface::pathname(url);
    if (name == "search") return url_interface::search(url);
    if (name == "hash") return url_interface::hash(url);
    return "<no getter " + name + ">";
}

// Compares every getter the case lists; returns the mismatches, empty when all agree.
std::string mismatches(const Url& url, const json& expected) {
    static const char* fields[] = {"href",     "origin", "protocol", "username", "password", "host",
                                   "hostname", "port",   "pathname", "search",   "hash"};
    std::string out;
    for (const char* field : fields) {
        if (!expected.contains(field)) continue;
        std::string got = getter(url, field);
        if (got != expected[field].get<std::string>())
            out += std::string(field) + "=" + json(got).dump() + " (want " + expected[field].dump() + ") ";
    }
    return out;
}

TEST(UrlConformance, urltestdata) {
    LOAD_OR_SKIP(cases, "urltestdata.json");
    Tally tally;
    for (const auto& item : cases) {
        if (!item.is_object()) continue;  // comments
        const std::string input = item["input"];
        std::optional<Url> base;
        if (!item["base"].is_null()) {
            auto parsed_base = Url::parse(item["base"].get<std::string>());
            if (!parsed_base) {
                tally.fail(json(input).dump() + ": base " + item["base"].dump() + " did not parse");
                continue;
            }
            base = std::move(*parsed_base);
        }
        auto url = Url::parse(input, base ? &*base : nullptr);
        std::string label = json(input).dump() + " against " + item["base"].dump();
        const bool may_differ = test::known_url_difference(input);
        auto fail = [&](const std::string& what) {
            if (may_differ) {
                ++tally.known;
            } else {
                tally.fail(what);
            }
        };
        if (item.value("failure", false)) {
            if (!url) {
                ++tally.passed;
            } else {
                fail(label + ": parsed, want failure");
            }
            continue;
        }
        if (!url) {
            fail(label + ": failed with \"" + url.error().name + "\"");
            continue;
        }
        if (auto diff = mismatches(*url, item); !diff.empty()) {
            fail(label + ": " + diff);
        } else {
            ++tally.passed;
        }
    }
    tally.report("urltestdata.json");
}

// toascii.json and IdnaTestV2.json give a host and its expected ASCII form (null: failure);
// like WPT, they are checked through the URL parser and the host and hostname setters.
void check_hosts(const json& cases, const char* file, bool with_setters) {
    Tally tally;
    for (const auto& item : cases) {
        if (!item.is_object()) continue;
        const std::string input = item["input"];
        if (input.empty()) continue;  // cannot be written into a URL
        const bool fails = item["output"].is_null();
        const std::string output = fails ? "" : item["output"].get<std::string>();
        const std::string label = json(input).dump();
        const bool may_differ = test::known_idna_difference(input);
        auto fail = [&](const std::string& what) {
            if (may_differ) {
                ++tally.known;
            } else {
                tally.fail(what);
            }
        };

        auto url = Url::parse("https://" + input + "/x");
        if (fails) {
            if (url) {
                fail(label + ": parsed to " + json(url->href()).dump() + ", want failure");
                continue;
            }
        } else if (!url) {
            fail(label + ": failed with \"" + url.error().name + "\", want " + json(output).dump());
            continue;
        } else if (url_interface::host(*url) != output || url->hostname() != output || url_interface::pathname(*url) != "/x" ||
                   url->href() != "https://" + output + "/x") {
            fail(label + ": href " + json(url->href()).dump() + ", want host " + json(output).dump());
            continue;
        }
        if (with_setters) {
            auto by_host = *Url::parse("https://x/x");
            url_interface::set_host(by_host, input);
            auto by_hostname = *Url::parse("https://x/x");
            url_interface::set_hostname(by_hostname, input);
            const std::string want = fails ? "x" : output;
            if (url_interface::host(by_host) != want || by_hostname.hostname() != want) {
                fail(label + ": setters gave host " + json(url_interface::host(by_host)).dump() + " hostname " +
                           json(by_hostname.hostname()).dump() + ", want " + json(want).dump());
                continue;
            }
        }
        ++tally.passed;
    }
    tally.report(file);
}

TEST(UrlConformance, toascii) {
    LOAD_OR_SKIP(cases, "toascii.json");
    check_hosts(cases, "toascii.json", true);
}

TEST(UrlConformance, IdnaTestV2) {
    LOAD_OR_SKIP(cases, "IdnaTestV2.json");
    check_hosts(cases, "IdnaTestV2.json", false);
}

void apply_setter(Url& url, const std::string& setter, const std::string& value) {
    if (setter == "protocol") url_interface::set_protocol(url, value);
    else if (setter == "username") url_interface::set_username(url, value);
    else if (setter == "password") url_interface::set_password(url, value);
    else if (setter == "host") url_interface::set_host(url, value);
    else if (setter == "hostname") url_interface::set_hostname(url, value);
    else if (setter == "port") url_interface::set_port(url, value);
    else if (setter == "pathname") url_interface::set_pathname(url, value);
    else if (setter == "search") url_interface::set_search(url, value);
    else if (setter == "hash") url_interface::set_hash(url, value);
    else if (setter == "href") (void)url_interface::set_href(url, value);
}

TEST(UrlConformance, setters_tests) {
    LOAD_OR_SKIP(groups, "setters_tests.json");
    Tally tally;
    for (const auto& [setter, cases] : groups.items()) {
        if (setter == "comment") continue;
        for (const auto& item : cases) {
            const std::string href = item["href"];
            const std::string value = item["new_value"];
            const std::string label = setter + " = " + json(value).dump() + " on " + json(href).dump();
            auto url = Url::parse(href);
            if (!url) {
                tally.fail(label + ": href did not parse");
                continue;
            }
            apply_setter(*url, setter, value);
            if (auto diff = mismatches(*url, item["expected"]); !diff.empty()) {
                if ((setter == "host" || setter == "hostname") && test::known_url_difference(value)) {
                    ++tally.known;
                } else {
                    tally.fail(label + ": " + diff);
                }
            } else {
                ++tally.passed;
            }
        }
    }
    tally.report("setters_tests.json");
}

// Without the data the conformance tests above skip, and a run would still pass whole: on CI
// (CI set) that is a failure.
TEST(WptData, is_there_when_CI_is_set) {
    std::string missing;
    for (const char* file : {"url/resources/urltestdata.json", "url/resources/toascii.json", "url/resources/IdnaTestV2.json",
                             "url/resources/setters_tests.json", "urlpattern/resources/urlpatterntestdata.json"}) {
        if (!std::filesystem::is_regular_file(wpt::data_path(file))) missing += "\n  " + wpt::data_path(file).string();
    }
    if (missing.empty()) return;
    const std::string why = "WPT test data missing, so the URL and URL Pattern conformance tests were skipped; it is read "
                            "from ../shared/testdata beside the source tree. Not found:" + missing;
    const char* ci = std::getenv("CI");
    if (ci && *ci) FAIL() << why;
    GTEST_SKIP() << why;
}

}  // namespace
}  // namespace korvel::net
