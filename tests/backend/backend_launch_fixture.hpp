#pragma once
// The fixture of the backend launch tests of both forms: a complete bundle of the form's test
// backend under a directory with a space in its name, and the test backend's settings in
// this process's environment, which spawned backends inherit.

#include <filesystem>

#include <gtest/gtest.h>

// The form's own fixture (POSIX or Windows): korvel_backend_fixture's include directory picks it.
#include "backend_fixture.hpp"

namespace korvel::testing {

class BackendLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture must not take the real backend port while tests run.
        set_env("KORVEL_TEST_HEALTH", "refuse");
        set_env("KORVEL_TEST_STDIN", "exit");
        make_bundle(bundle());
    }
    void TearDown() override {
        // Windows takes the names without regard to case; the other spellings are the tests'.
        for (const char* name : {"KORVEL_TEST_HEALTH", "KORVEL_TEST_STDIN", "KORVEL_TEST_RECORD", "KORVEL_HTTP_PORT",
                                 "APP_VERSION", "korvel_http_port", "App_Version"})
            set_env(name, "");
    }
    std::filesystem::path bundle() const { return dir_.path() / "Program Files" / "KORVEL" / "server"; }
    TempDir dir_;
};

}  // namespace korvel::testing
