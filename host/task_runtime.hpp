#pragma once
// The shared task runtime: a pool of worker threads driving one Asio io_context, created on
// first use. Tasks are C++20 coroutines (asio::awaitable); an asynchronous step inside one
// suspends the task and frees its worker.

#include <concepts>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace korvel::host {

template <typename T = void>
using Task = asio::awaitable<T>;

// The executor of the shared runtime (starts the runtime on first use).
asio::io_context::executor_type task_executor();

// True on a worker of the shared runtime and on a thread inside run_to_completion.
bool drives_task_runtime() noexcept;

namespace detail {
// The top of every task: a fatal stop (already reported by fatal_stop) or any other
// exception ends this task alone; the message of the latter goes to stderr.
void report_task_end(std::exception_ptr error) noexcept;
// run_to_completion on a thread that drives the runtime would block a worker or nest a
// loop: a fatal programming error.
void refuse_nested_run();
}  // namespace detail

// Starts the coroutine on the shared runtime; nobody awaits it.
inline void spawn_task(Task<void> task) {
    asio::co_spawn(task_executor(), std::move(task), [](std::exception_ptr error) {
        if (error) detail::report_task_end(error);
    });
}

// Starts a callable on the shared runtime. A callable that returns a Task is run as that
// coroutine; a plain one runs on a worker as it is.
template <typename F>
    requires std::invocable<std::decay_t<F>&>
void spawn_task(F&& body) {
    using R = std::invoke_result_t<std::decay_t<F>&>;
    if constexpr (std::is_same_v<R, Task<void>>) {
        spawn_task([](std::decay_t<F> f) -> Task<void> { co_await f(); }(std::forward<F>(body)));
    } else {
        asio::post(task_executor(), [f = std::decay_t<F>(std::forward<F>(body))]() mutable noexcept {
            try {
                f();
            } catch (...) {
                detail::report_task_end(std::current_exception());
            }
        });
    }
}

namespace detail {
// Drives a private io_context on the calling thread until the task has ended.
void run_on_this_thread(Task<void> task, std::exception_ptr& error);
}  // namespace detail

// Runs one task to its end on the calling plain thread, so that a blocking step inside it
// (a dialog, stopping the backend) blocks only this thread. An exception of the task is
// rethrown here. Refused (fatal stop) on a thread that drives the runtime.
template <typename T>
T run_to_completion(Task<T> task) {
    detail::refuse_nested_run();
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        detail::run_on_this_thread(std::move(task), error);
        if (error) std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        detail::run_on_this_thread(
            [](Task<T> inner, std::optional<T>& out) -> Task<void> { out.emplace(co_await std::move(inner)); }(
                std::move(task), result),
            error);
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
}

}  // namespace korvel::host
