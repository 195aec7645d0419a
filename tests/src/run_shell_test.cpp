// A fatal stop or an exception on the main thread before the event loop runs ends the
// program with 101 and exactly one message line, never with an abort.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "src/run_shell.hpp"
#include "support/fatal.hpp"
#include "host/window_system.hpp"

namespace {

enum class Failure { FatalStop, StdException, OtherException };

// Fails while the application is built, on the main thread, before any loop.
class FailingWindowSystem final : public korvel::host::WindowSystem {
public:
    explicit FailingWindowSystem(Failure failure) : failure_(failure) {}
    korvel::support::Result<std::shared_ptr<korvel::host::NativeWindow>> create_window(
        const korvel::host::WindowConfig&, const korvel::host::EmbeddedConfig&, korvel::host::WindowCallbacks) override {
        return korvel::support::fail("no windows here");
    }
    void run(std::function<void()>) override {}
    void quit() override {}
    void post(std::function<void()>) override {}
    korvel::host::DialogAnswer show_dialog(const korvel::host::DialogRequest&) override { return false; }
    std::unique_ptr<korvel::host::FdWatch> watch_fd(int, std::function<void()>) override {
        return std::make_unique<korvel::host::FdWatch>();
    }
    korvel::support::Result<void> init(const korvel::host::EmbeddedConfig&, const korvel::host::PageScripts&) override {
        switch (failure_) {
        case Failure::FatalStop: korvel::support::fatal_stop("the system's random source failed");
        case Failure::StdException: throw std::runtime_error("state is already registered");
        case Failure::OtherException: throw 42;
        }
        return {};
    }

private:
    Failure failure_;
};

TEST(RunShellDeathTest, FatalStartUpStopEndsWith101AndOneMessageLine) {
    struct Case {
        const char* name;
        Failure failure;
        const char* stderr_text;  // the whole of it
    };
    const Case cases[] = {
        {"fatal stop", Failure::FatalStop, "^the system's random source failed\n$"},
        {"exception", Failure::StdException, "^start-up failed: state is already registered\n$"},
        {"not an exception type", Failure::OtherException, "^start-up failed: an unknown error\n$"},
    };
    auto runtime = std::filesystem::temp_directory_path() / ("korvel-run-shell-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);  // the hand-off of these runs stays here
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(korvel_desktop::run_shell(std::make_unique<FailingWindowSystem>(c.failure)),
                    testing::ExitedWithCode(101), c.stderr_text);
    }
    std::filesystem::remove_all(runtime);
}

}  // namespace
