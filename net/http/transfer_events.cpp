/*
 * Hands body chunks and the closing Done event from a transfer's thread to the coroutine that
 * awaits the answer. push() queues an event under the mutex, or gives the batch straight to the
 * waiter that next_events() left when it found the queue empty; receive_response() works through
 * the batches until Done. Back-pressure runs the other way: taking the queue makes room, which
 * wakes a blocked push() or calls the resume function.
 */
#include "net/http/transfer_events.hpp"

#include <memory>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/associated_executor.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace korvel::net::http {

bool TransferEvents::pause_if_full() {
    std::lock_guard lock(mutex_);
    if (queued_bytes_ < kQueuedBodyLimit) return false;
    // Set under the same lock as the size check, so the next_events() call that takes this full
    // queue sees the flag and resumes the transfer.
    paused_ = true;
    return true;
}

void TransferEvents::push(TransferEvent event) {
    std::function<void(std::vector<TransferEvent>)> waiter;
    std::vector<TransferEvent> ready;
    {
        std::unique_lock lock(mutex_);
        // Done carries no data and so does not wait. The size is tested before the chunk is added,
        // so one chunk may carry the queue past the limit.
        if (!resume_ && !event.data.empty())
            room_.wait(lock, [this] { return abandoned_ || queued_bytes_ < kQueuedBodyLimit; });
        if (abandoned_) return;
        queued_bytes_ += event.data.size();
        events_.push_back(std::move(event));
        if (waiter_) {
            // Moving the waiter out means it is called once; it runs below, after the lock is
            // released.
            waiter = std::exchange(waiter_, nullptr);
            ready = take_events();
        }
    }
    if (waiter) waiter(std::move(ready));
}

void TransferEvents::abandon() {
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        waiter_ = nullptr;
    }
    room_.notify_all();
}

bool TransferEvents::abandoned() {
    std::lock_guard lock(mutex_);
    return abandoned_;
}

asio::awaitable<std::vector<TransferEvent>> TransferEvents::next_events() {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::vector<TransferEvent>)>(
        [this](auto handler) {
            auto executor = asio::get_associated_executor(handler);
            auto tracked = asio::prefer(executor, asio::execution::outstanding_work.tracked);
            // std::function needs a copyable callable, and the handler can only be moved, so it is
            // held through a shared pointer.
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            auto resume = [shared, tracked](std::vector<TransferEvent> events) {
                asio::post(tracked, [shared, events = std::move(events)]() mutable {
                    (*shared)(std::move(events));
                });
            };
            std::unique_lock lock(mutex_);
            if (!events_.empty()) {
                auto ready = take_events();
                const bool was_paused = std::exchange(paused_, false);
                lock.unlock();
                room_.notify_all();
                if (was_paused && resume_) resume_();
                resume(std::move(ready));
            } else {
                waiter_ = std::move(resume);
            }
        },
        asio::use_awaitable);
}

std::vector<TransferEvent> TransferEvents::take_events() {
    queued_bytes_ = 0;
    room_.notify_all();
    return std::exchange(events_, {});
}

asio::awaitable<support::Result<Response>> receive_response(TransferEvents& events, const ClientOptions& options,
                                                            const ChunkCallback& on_chunk) {
    Response response;
    for (;;) {
        std::vector<TransferEvent> batch = co_await events.next_events();
        for (auto& event : batch) {
            // Stored first, because the status test for on_chunk below reads it.
            if (event.head) response.head = std::move(*event.head);
            if (event.type == TransferEvent::Type::Chunk) {
                if (on_chunk && response.head.status >= 200 && response.head.status <= 299) {
                    on_chunk(event.data, response.head);
                }
                if (options.keep_body) response.body += event.data;
                continue;
            }
            if (event.error) co_return std::unexpected(std::move(*event.error));
            co_return response;
        }
    }
}

}  // namespace korvel::net::http
