#pragma once
// The queue between a transfer's own thread (libcurl's multi thread, or a WinHTTP transfer's
// thread) and the task that awaits the answer: body chunks and the end, handed over in
// batches, with at most about 1 MiB of body waiting for the task.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "net/http/http_client.hpp"
#include "support/error.hpp"

namespace korvel::net::http {

// What the transfer's thread hands to the awaiting task.
struct TransferEvent {
    enum class Type { Chunk, Done } type = Type::Chunk;
    std::string data;                     // Chunk: a piece of the body
    std::optional<ResponseHead> head;     // with the first chunk, or with Done when there was none
    std::optional<support::Error> error;  // Done: the failure, if any
};

// Body bytes queued for a task before the transfer waits for it: a task that handles the
// chunks more slowly than the network delivers them (hashing them, say) must not make the
// queue hold a second copy of the body.
inline constexpr std::size_t kQueuedBodyLimit = std::size_t{1} << 20;

class TransferEvents {
public:
    // A transfer that can pause (libcurl) passes `resume`: it asks pause_if_full() before
    // each chunk, and `resume` is called, off the lock, once the task has taken the queue
    // it paused for. Without it, push() of a chunk waits on the thread for room instead.
    explicit TransferEvents(std::function<void()> resume = {}) : resume_(std::move(resume)) {}

    // From the transfer's thread: true when the task has not yet taken the body queued so
    // far; the transfer then holds the chunk until `resume` is called.
    bool pause_if_full();

    // From the transfer's thread: queue an event and wake the task if it waits. Without a
    // `resume`, a body chunk first waits while the queue is full (or until abandoned).
    void push(TransferEvent event);

    // The task has stopped waiting: later events are dropped and a waiting push returns.
    void abandon();
    bool abandoned();

    // From the task: the queued events, suspending until there is at least one. The task
    // resumes on its own executor, which is kept from running out of work meanwhile.
    asio::awaitable<std::vector<TransferEvent>> next_events();

private:
    std::vector<TransferEvent> take_events();

    std::function<void()> resume_;
    std::mutex mutex_;
    std::condition_variable room_;
    std::vector<TransferEvent> events_;
    std::size_t queued_bytes_ = 0;  // body bytes in events_
    bool paused_ = false;
    bool abandoned_ = false;
    std::function<void(std::vector<TransferEvent>)> waiter_;
};

// Takes the events up to Done into a response: each chunk of a 2xx answer goes to on_chunk,
// and to the body when options.keep_body; Done's error is the result's.
asio::awaitable<support::Result<Response>> receive_response(TransferEvents& events, const ClientOptions& options,
                                                            const ChunkCallback& on_chunk);

}  // namespace korvel::net::http
