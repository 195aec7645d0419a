/*
 * Checks the registry that holds one shared object per type, and a mutex that stays poisoned after
 * its holder fails. Fatal errors take two forms: on a thread marked as the UI thread the process
 * exits with 101, elsewhere FatalError is thrown.
 */
#include <gtest/gtest.h>

#include "backend/backend_state.hpp"
#include "host/state_registry.hpp"
#include "shell/print_guard.hpp"
#include "support/fatal.hpp"
#include "update/update_state.hpp"

namespace korvel::host {
namespace {

TEST(StateRegistry, FindsEachRegisteredTypeByItsType) {
    StateRegistry registry;
    registry.add(typeid(korvel_desktop::Backend), std::make_shared<korvel_desktop::Backend>());
    auto guard = std::make_shared<korvel_desktop::PrintGuard>();
    registry.add(typeid(korvel_desktop::PrintGuard), guard);
    // The registry hands back the registered object itself, not a copy.
    EXPECT_EQ(registry.get(typeid(korvel_desktop::PrintGuard)), guard.get());
    EXPECT_NE(registry.get(typeid(korvel_desktop::Backend)), nullptr);
}

TEST(StateRegistryDeathTest, UnregisteredTypeIsAFatalErrorNamingTheType) {
    // EXPECT_EXIT runs the block in a child process, so marking the UI thread there leaves the
    // test's own thread unmarked, which the tests that expect a throw rely on.
    EXPECT_EXIT(
        {
            support::mark_ui_thread();
            StateRegistry registry;
            registry.get(typeid(korvel_desktop::Backend));
        },
        testing::ExitedWithCode(101), "korvel_desktop::Backend");
}

TEST(StateRegistryDeathTest, SecondRegistrationIsAFatalError) {
    EXPECT_EXIT(
        {
            support::mark_ui_thread();
            StateRegistry registry;
            registry.add(typeid(korvel_desktop::UpdateState), std::make_shared<korvel_desktop::UpdateState>());
            registry.add(typeid(korvel_desktop::UpdateState), std::make_shared<korvel_desktop::UpdateState>());
        },
        testing::ExitedWithCode(101), "korvel_desktop::UpdateState");
}

TEST(StateRegistry, OffTheUiThreadAFatalErrorEndsOnlyTheCaller) {
    StateRegistry registry;
    EXPECT_THROW(registry.get(typeid(korvel_desktop::UpdateState)), support::FatalError);
}

TEST(PoisonMutexDeathTest, AHolderThatFailedLeavesTheLockPoisoned) {
    korvel_desktop::UpdateState state;
    // The exception unwinds past the held guard, and its release during unwinding poisons the
    // mutex; a later lock fails instead of handing out state that may be half changed.
    try {
        auto pending = state.pending.lock();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(state.pending.poisoned());
    EXPECT_THROW(state.pending.lock(), support::FatalError);
    EXPECT_EXIT(
        {
            support::mark_ui_thread();
            state.pending.lock();
        },
        testing::ExitedWithCode(101), "poisoned");
}

}  // namespace
}  // namespace korvel::host
