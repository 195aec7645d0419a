#pragma once
// The form's test backend on a port of its own, for the probe tests; the health answer comes
// from a file the test rewrites between attempts.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The form's own fixture (POSIX or Windows): korvel_backend_fixture's include directory picks it.
#include "backend_fixture.hpp"
#include "platform/process.hpp"

namespace korvel::testing {

class FixtureBackend {
public:
    explicit FixtureBackend(const std::string& first_mode, std::vector<std::pair<std::string, std::string>> env = {})
        : port_(free_port()) {
        set_mode(first_mode);
        platform::SpawnOptions options;
        options.program = test_backend_program();
        options.env = std::move(env);
        options.env.emplace_back("KORVEL_TEST_PORT", std::to_string(port_));
        options.env.emplace_back("KORVEL_TEST_HEALTH_FILE", utf8(mode_file()));
        options.env.emplace_back("KORVEL_TEST_STDIN", "exit");
        options.env.emplace_back("KORVEL_TEST_EVENTS", utf8(events()));
        options.pipe_stdin = true;
        auto child = platform::spawn_process(options);
        if (!child) throw std::runtime_error(child.error().message);
        child_ = std::move(*child);
        guard_.set(child_.pid());
    }
    ~FixtureBackend() { child_.kill_tree(); }
    FixtureBackend(const FixtureBackend&) = delete;
    FixtureBackend& operator=(const FixtureBackend&) = delete;
    void set_mode(const std::string& mode) {
        write_text(dir_.path() / "mode.tmp", mode);
        std::filesystem::rename(dir_.path() / "mode.tmp", mode_file());
    }
    bool wait_until_listening() { return wait_for_event(events(), "listening"); }
    std::uint16_t port() const { return port_; }
    std::filesystem::path events() const { return dir_.path() / "events"; }

private:
    std::filesystem::path mode_file() const { return dir_.path() / "mode"; }
    TempDir dir_;
    std::uint16_t port_;
    platform::ChildProcess child_;
    KillAtExit guard_;
};

}  // namespace korvel::testing
