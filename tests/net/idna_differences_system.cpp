/*
 * Answers whether a test case is among the inputs listed in a JSON file, which is read on the
 * first query and then kept for the rest of the run.
 */
#include "idna_differences.hpp"

#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

namespace korvel::net::test {

const char* const idna_difference_reason = "the system's IDNA mapping differs";

// The list, with what it holds, is tests/net/system_idna_differences.json.
bool known_idna_difference(const std::string& input) {
    static const std::set<std::string> differing = [] {
        std::set<std::string> inputs;
        std::ifstream in(KORVEL_SOURCE_DIR "/tests/net/system_idna_differences.json", std::ios::binary);
        auto list = nlohmann::json::parse(in, nullptr, false);
        // A missing or malformed file gives a discarded value, so the set stays empty.
        if (!list.is_discarded())
            for (const auto& item : list["inputs"]) inputs.insert(item.get<std::string>());
        return inputs;
    }();
    return differing.contains(input);
}

bool known_url_difference(const std::string& input) { return known_idna_difference(input); }

}  // namespace korvel::net::test
