#pragma once
// The Windows update tests' packages and hand-overs: the files tests/update/win32/
// make_packages.py made, and the folders, environment and stand-in record of one
// install_package run.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/fixtures/fixture_files.hpp"
#include "tests/fixtures/win32/backend_fixture.hpp"
#include "update/update_candidate.hpp"

namespace korvel_desktop::testing {

using korvel::testing::utf8;

// A file of tests/update/win32/make_packages.py's output.
inline std::string fixture(const std::string& name) {
    auto text = korvel::testing::read_text(std::filesystem::u8path(KORVEL_UPDATE_PACKAGES) / name);
    if (!text) throw std::runtime_error("missing package fixture " + name);
    return *text;
}

inline std::string read_env(const wchar_t* name) {
    wchar_t value[4096];
    const DWORD length = GetEnvironmentVariableW(name, value, 4096);
    if (length == 0 || length >= 4096) throw std::runtime_error("the death test's parent set no folder");
    return utf8(std::filesystem::path(std::wstring(value, length)));
}

// Sets a variable of this process for its scope, and puts the old value back.
class EnvOverride {
public:
    EnvOverride(std::wstring name, const std::wstring& value) : name_(std::move(name)) {
        wchar_t old[4096];
        const DWORD length = GetEnvironmentVariableW(name_.c_str(), old, 4096);
        if (length > 0 && length < 4096) old_ = std::wstring(old, length);
        SetEnvironmentVariableW(name_.c_str(), value.c_str());
    }
    ~EnvOverride() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }

private:
    std::wstring name_;
    std::optional<std::wstring> old_;
};

inline UpdateCandidate candidate_for() {
    UpdateCandidate candidate;
    candidate.version = "1.0.12";
    candidate.product_name = "KORVEL";
    candidate.install_mode = "passive";
    candidate.start_args = {"C:\\Program Files\\KORVEL\\korvel-desktop.exe", "--cloud", R"(C:\My Files\)"};
    return candidate;
}

// The folders of one hand-over: the user's temporary directory (TMP), the stand-in's record
// and the hook's mark. The death test's child runs the test from its start again; it takes
// the folders its parent set up from the environment it inherited.
class HandOver {
public:
    HandOver() {
        if (::testing::internal::InDeathTestChild()) {
            root_ = std::filesystem::u8path(read_env(L"KORVEL_TEST_HANDOVER"));
            return;
        }
        // ASCII: the death test keeps its own files in TMP through the ANSI functions.
        dir_.emplace("korvel hand-over");
        root_ = dir_->path();
        std::filesystem::create_directories(temp());
        SetEnvironmentVariableW(L"KORVEL_TEST_HANDOVER", root_.c_str());
        SetEnvironmentVariableW(L"TMP", temp().c_str());
        SetEnvironmentVariableW(L"TEMP", temp().c_str());
        SetEnvironmentVariableW(L"KORVEL_LAUNCH_RECORD", (root_ / "launch.txt").c_str());
    }
    ~HandOver() {
        for (const wchar_t* name : {L"KORVEL_TEST_HANDOVER", L"TMP", L"TEMP", L"KORVEL_LAUNCH_RECORD"})
            SetEnvironmentVariableW(name, nullptr);
    }
    std::filesystem::path temp() const { return root_ / "user temp"; }
    std::filesystem::path hook_mark() const { return root_ / "hook-ran"; }
    std::optional<std::string> wait_for_launch() const { return korvel::testing::wait_for_file(root_ / "launch.txt"); }
    UpdateCandidate candidate() const {
        UpdateCandidate candidate = candidate_for();
        const std::filesystem::path mark = hook_mark();
        candidate.pre_install_hook =
            std::make_shared<const PreInstallHook>([mark] { korvel::testing::write_text(mark, "ran"); });
        return candidate;
    }
    // The one folder install_package made under the temporary directory.
    std::filesystem::path update_folder() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(temp())) found.push_back(entry.path());
        if (found.size() != 1) throw std::runtime_error(std::to_string(found.size()) + " entries in the temporary directory");
        return found[0];
    }

private:
    std::optional<korvel::testing::TempDir> dir_;
    std::filesystem::path root_;
};

struct Launch {
    std::string program;
    std::string arguments;
};

// The stand-in's command line: the program (quoted by ShellExecuteW) and the rest.
inline Launch recorded_launch(const std::string& record) {
    const auto lines = korvel::testing::record_values(record, "cmdline");
    if (lines.size() != 1) throw std::runtime_error("no command line in " + record);
    const std::string& line = lines[0];
    const std::size_t end = line.starts_with('"') ? line.find('"', 1) + 1 : line.find(' ');
    std::string program = line.substr(0, end);
    if (program.starts_with('"')) program = program.substr(1, program.size() - 2);
    return {program, end < line.size() ? line.substr(end + 1) : ""};
}

inline bool same_file(const std::string& a, const std::filesystem::path& b) {
    std::error_code ec;
    return std::filesystem::equivalent(std::filesystem::u8path(a), b, ec);
}

}  // namespace korvel_desktop::testing
