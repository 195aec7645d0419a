/*
 * Runs coroutines on a process-wide pool of detached workers sharing one io_context, or on a
 * private io_context driven by the calling thread. A thread-local flag marks threads in either
 * role; refuse_nested_run has to come before run_on_this_thread, so that a marked thread does not
 * start a nested loop. The private run hands its task's exception back through a reference.
 */
#include "host/task_runtime.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>

#include "support/fatal.hpp"

namespace korvel::host {
namespace {

thread_local bool t_drives_runtime = false;

class SharedRuntime {
public:
    SharedRuntime() : work_(asio::make_work_guard(context_)) {
        // hardware_concurrency may return 0; 0 or 1 gives two workers, 8 gives eight.
        const unsigned count = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i) {
            // The workers live as long as the process; they are never joined.
            std::thread([this] {
                t_drives_runtime = true;
                // After a handler throws, run can be called again without a restart and takes up
                // the remaining handlers.
                for (;;) {
                    try {
                        context_.run();
                        return;
                    } catch (...) {
                        // A handler outside any task threw; the worker carries on.
                        detail::report_task_end(std::current_exception());
                    }
                }
            }).detach();
        }
    }

    asio::io_context& context() { return context_; }

private:
    asio::io_context context_;
    // Keeps run from returning while the queue is empty; declared after context_, which it is
    // built from.
    asio::executor_work_guard<asio::io_context::executor_type> work_;
};

SharedRuntime& runtime() {
    // Never destroyed: detached workers may still run while static destructors do.
    static SharedRuntime* shared = new SharedRuntime();
    return *shared;
}

}  // namespace

asio::io_context::executor_type task_executor() { return runtime().context().get_executor(); }

bool drives_task_runtime() noexcept { return t_drives_runtime; }

namespace detail {

void report_task_end(std::exception_ptr error) noexcept {
    try {
        std::rethrow_exception(error);
    } catch (const support::FatalError&) {
        // fatal_stop has printed its message already.
    } catch (const std::exception& e) {
        std::string line = "task ended by an exception: ";
        line += e.what();
        line += '\n';
        std::fputs(line.c_str(), stderr);
    } catch (...) {
        std::fputs("task ended by an unknown exception\n", stderr);
    }
}

void refuse_nested_run() {
    if (t_drives_runtime) {
        support::fatal_stop("run_to_completion was called on a thread that drives the task runtime");
    }
}

void run_on_this_thread(Task<void> task, std::exception_ptr& error) {
    asio::io_context local;
    asio::co_spawn(local, std::move(task), [&error](std::exception_ptr e) { error = e; });
    t_drives_runtime = true;
    // Clears the flag even if run throws; plain false is right because refuse_nested_run ruled out
    // a set flag.
    struct Reset {
        ~Reset() { t_drives_runtime = false; }
    } reset;
    // No work guard here, so run returns once the task and its pending work are done.
    local.run();
}

}  // namespace detail
}  // namespace korvel::host
