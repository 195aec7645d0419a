#pragma once
// The Web Platform Tests data below KORVEL_TESTDATA_DIR/wpt, read as JSON.

#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvel::net::wpt {

// relative is below the wpt folder, e.g. "url/resources/urltestdata.json".
std::filesystem::path data_path(std::string_view relative);

// The file's JSON; nullopt when the file is not there, so that the test can skip. The data
// holds lone UTF-16 surrogates, which a JSON parser refuses and a URL parser receives as
// U+FFFD (they become USVStrings); they are replaced by \ufffd before parsing.
std::optional<nlohmann::json> load(std::string_view relative);

}  // namespace korvel::net::wpt
