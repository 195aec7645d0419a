#pragma once

// The test backend as the child of the process tests of both forms.

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backend_fixture.hpp"
#include "platform/process.hpp"

namespace korvel::testing {

// The backend fixture, not listening, with the given settings on top of this environment.
inline platform::SpawnOptions fixture(std::vector<std::pair<std::string, std::string>> env) {
    platform::SpawnOptions options;
    options.program = test_backend_program();
    options.env = std::move(env);
    options.env.emplace_back("KORVEL_TEST_HEALTH", "refuse");
    options.pipe_stdin = true;
    return options;
}

inline std::optional<int> wait_for_exit(platform::ChildProcess& child,
                                        std::chrono::milliseconds limit = process_wait_limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto status = child.try_wait()) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

}  // namespace korvel::testing
