// The shared task runtime: spawn_task and run_to_completion.

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "host/task_runtime.hpp"
#include "support/fatal.hpp"

namespace {

using korvel::host::run_to_completion;
using korvel::host::spawn_task;
using korvel::host::Task;

Task<int> forty_two() { co_return 42; }

TEST(TaskRuntime, run_to_completion_runs_on_the_calling_thread_and_returns_the_value) {
    const auto caller = std::this_thread::get_id();
    std::thread::id ran_on;
    // The coroutine writes through its reference parameter, and this call returns only once the
    // task has finished, so ran_on can be read right after it without a lock.
    const int value = run_to_completion([](std::thread::id& where) -> Task<int> {
        where = std::this_thread::get_id();
        co_return co_await forty_two();
    }(ran_on));
    EXPECT_EQ(value, 42);
    EXPECT_EQ(ran_on, caller);
    EXPECT_FALSE(korvel::host::drives_task_runtime()) << "the mark must go when the run ends";
}

TEST(TaskRuntime, run_to_completion_rethrows_the_exception_of_its_task) {
    EXPECT_THROW(run_to_completion([]() -> Task<void> {
                     throw std::runtime_error("broken");
                     // Never reached, but its presence makes the lambda a coroutine. Without it
                     // the throw would leave the lambda call itself, before run_to_completion had
                     // a task whose exception it could pass on.
                     co_return;
                 }()),
                 std::runtime_error);
}

TEST(TaskRuntime, spawn_task_runs_coroutines_and_callables_on_a_worker) {
    std::promise<bool> coroutine_on_worker, callable_on_worker;
    // The lambda is called here and its closure is gone when the statement ends, perhaps before
    // the worker has run the body. The promise is therefore a parameter, whose reference is kept
    // in the coroutine frame, and not a capture.
    spawn_task([](std::promise<bool>& done) -> Task<void> {
        co_await forty_two();
        done.set_value(korvel::host::drives_task_runtime());
    }(coroutine_on_worker));
    spawn_task([&] { callable_on_worker.set_value(korvel::host::drives_task_runtime()); });
    EXPECT_TRUE(coroutine_on_worker.get_future().get());
    EXPECT_TRUE(callable_on_worker.get_future().get());
}

TEST(TaskRuntime, a_failing_task_ends_alone_and_the_runtime_carries_on) {
    spawn_task([]() -> Task<void> {
        korvel::support::fatal_stop("fatal inside a task");
        co_return;
    });
    spawn_task([] { throw std::runtime_error("thrown inside a task"); });
    std::promise<int> after;
    spawn_task([&]() -> Task<void> { after.set_value(co_await forty_two()); });
    EXPECT_EQ(after.get_future().get(), 42);
}

TEST(TaskRuntime, run_to_completion_is_refused_on_a_worker) {
    std::promise<std::string> outcome;
    spawn_task([&] {
        try {
            // Success and the expected refusal both fill the promise, so in either case the test
            // thread gets a text to compare instead of waiting in get.
            run_to_completion(forty_two());
            outcome.set_value("ran");
        } catch (const korvel::support::FatalError& e) {
            outcome.set_value(e.what());
        }
    });
    EXPECT_EQ(outcome.get_future().get(), "run_to_completion was called on a thread that drives the task runtime");
}

}  // namespace
