#include "net/http/http_client.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "net/http/content_length.hpp"
#include "net/http/curl_error.hpp"
#include "net/http/transfer_events.hpp"
#include "support/ascii.hpp"

namespace korvel::net::http {

namespace {

using support::ascii_iequal;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

class Transfer;
// Asks the curl thread to go on with a transfer that waited for its task to catch up.
void resume_transfer(std::shared_ptr<Transfer> transfer);

class Transfer : public std::enable_shared_from_this<Transfer> {
public:
    std::unique_ptr<CURL, EasyDeleter> easy;
    std::unique_ptr<curl_slist, SlistDeleter> header_list;
    std::string extra_ca_file;
    std::optional<std::uint64_t> max_body_bytes;
    char error_buffer[CURL_ERROR_SIZE] = {};
    // Pauses the transfer while its task has not taken the body queued so far.
    TransferEvents events{[this] { resume_transfer(shared_from_this()); }};

    // Curl thread only.
    std::vector<Header> building_headers;
    bool head_sent = false;
    std::uint64_t body_bytes = 0;  // of the answer under way
    std::string over_limit;        // why the body was refused; set, the transfer fails

    // At the end of an answer's head: refuses an announced body over the limit. Every
    // Content-Length counts, so no duplicate can slip a larger one past the check.
    bool accept_announced_length() {
        if (!max_body_bytes) return true;
        for (const auto& header : building_headers) {
            if (!ascii_iequal(header.name, "Content-Length")) continue;
            const auto announced = parse_content_length(header.value);
            if (announced && *announced > *max_body_bytes) {
                over_limit = "the answer announces a body of " + std::to_string(*announced) +
                             " bytes, more than the limit of " + std::to_string(*max_body_bytes);
                return false;
            }
        }
        return true;
    }

    bool accept_body_bytes(std::size_t length) {
        body_bytes += length;
        if (!max_body_bytes || body_bytes <= *max_body_bytes) return true;
        over_limit = "the answer's body goes on past the limit of " + std::to_string(*max_body_bytes) + " bytes";
        return false;
    }

    ResponseHead snapshot_head() {
        ResponseHead head;
        long status = 0;
        curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
        head.status = status;
        head.headers = building_headers;
        head_sent = true;
        return head;
    }
};

extern "C" {
static size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    try {
        if (transfer->events.pause_if_full()) return CURL_WRITEFUNC_PAUSE;  // curl hands the piece again
        if (!transfer->accept_body_bytes(length)) return 0;
        TransferEvent event;
        event.data.assign(data, length);
        if (!transfer->head_sent) event.head = transfer->snapshot_head();
        transfer->events.push(std::move(event));
        return length;
    } catch (...) {
        return 0;  // a short count makes curl fail the transfer
    }
}

static size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    try {
        std::string_view line(data, length);
        if (line.starts_with("HTTP/")) {
            // A new answer (after a redirect or an interim 1xx): its headers replace the last.
            transfer->building_headers.clear();
            transfer->body_bytes = 0;
        } else if (trim(line).empty()) {
            // The end of the head: the body follows.
            if (!transfer->accept_announced_length()) return 0;
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            transfer->building_headers.push_back(
                Header{std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
        } else if (!trim(line).empty() && (line.front() == ' ' || line.front() == '\t') &&
                   !transfer->building_headers.empty()) {
            // An obsolete folded line continues the header before it.
            auto& value = transfer->building_headers.back().value;
            value += ' ';
            value += trim(line);
        }
        return length;
    } catch (...) {
        return 0;
    }
}

static CURLcode on_ssl_context(CURL*, void* ssl_context, void* user) noexcept {
    auto* transfer = static_cast<Transfer*>(user);
    // Adds to the store curl has already filled from the system's trust store.
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_context));
    if (store == nullptr || X509_STORE_load_file(store, transfer->extra_ca_file.c_str()) != 1) {
        return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
}
}

// The one libcurl multi handle and the thread that drives it, for the life of the process.
class MultiDriver {
public:
    MultiDriver() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_multi_init();
        std::thread([this] { run(); }).detach();
    }

    void submit(std::shared_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(mutex_);
            incoming_.push_back(std::move(transfer));
        }
        curl_multi_wakeup(multi_);
    }

    void resume(std::shared_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(mutex_);
            resuming_.push_back(std::move(transfer));
        }
        curl_multi_wakeup(multi_);
    }

    bool ready() const { return multi_ != nullptr; }

private:
    void run() noexcept {
        for (;;) {
            try {
                step();
            } catch (...) {
                // Only allocation can throw here; the loop carries on.
            }
        }
    }

    void step() {
        std::vector<std::shared_ptr<Transfer>> added, resumed;
        {
            std::lock_guard lock(mutex_);
            added.swap(incoming_);
            resumed.swap(resuming_);
        }
        for (auto& transfer : resumed) {
            // Only a transfer still under way; curl may hand over the held piece right here.
            if (running_.contains(transfer->easy.get())) curl_easy_pause(transfer->easy.get(), CURLPAUSE_CONT);
        }
        for (auto& transfer : added) {
            CURL* easy = transfer->easy.get();
            if (const CURLMcode rc = curl_multi_add_handle(multi_, easy); rc != CURLM_OK) {
                TransferEvent done;
                done.type = TransferEvent::Type::Done;
                done.error = curl_error(CURLE_FAILED_INIT, curl_multi_strerror(rc));
                transfer->events.push(std::move(done));
                continue;
            }
            running_.emplace(easy, std::move(transfer));
        }
        int still_running = 0;
        curl_multi_perform(multi_, &still_running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            const auto found = running_.find(message->easy_handle);
            if (found == running_.end()) continue;
            std::shared_ptr<Transfer> transfer = std::move(found->second);
            running_.erase(found);
            const CURLcode result = message->data.result;
            curl_multi_remove_handle(multi_, transfer->easy.get());
            TransferEvent done;
            done.type = TransferEvent::Type::Done;
            if (!transfer->over_limit.empty()) {
                done.error = curl_error(CURLE_FILESIZE_EXCEEDED, transfer->over_limit.c_str());
            } else if (result != CURLE_OK) {
                done.error = curl_error(result, transfer->error_buffer);
            }
            if (!transfer->head_sent) done.head = transfer->snapshot_head();
            // Done with the handle before the task hears of the end, so that nothing of this
            // transfer still runs on this thread once its caller may have moved on (or exited).
            transfer->easy.reset();
            transfer->events.push(std::move(done));
        }
        curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }

    CURLM* multi_ = nullptr;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Transfer>> incoming_;
    std::vector<std::shared_ptr<Transfer>> resuming_;
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> running_;  // curl thread only
};

MultiDriver& driver() {
    // Never destroyed: its thread runs until the process ends.
    static MultiDriver* shared = new MultiDriver();
    return *shared;
}

void resume_transfer(std::shared_ptr<Transfer> transfer) { driver().resume(std::move(transfer)); }

std::optional<std::string> env_value(const char* lower, const char* upper) {
    for (const char* name : {lower, upper}) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return std::string(value);
    }
    return std::nullopt;
}

std::string lower_scheme(std::string_view url) {
    return support::ascii_lowercase(url.substr(0, std::min(url.find(':'), url.size())));
}

template <typename T>
CURLcode set(CURL* easy, CURLoption option, T value) {
    return curl_easy_setopt(easy, option, value);
}

support::Result<std::shared_ptr<Transfer>> make_transfer(const std::string& url, const std::vector<Header>& headers,
                                                         const ClientOptions& options) {
    if (!driver().ready()) return std::unexpected(curl_multi_error(CURLM_OUT_OF_MEMORY));
    auto transfer = std::make_shared<Transfer>();
    transfer->easy.reset(curl_easy_init());
    if (!transfer->easy) return std::unexpected(curl_error(CURLE_FAILED_INIT, "curl_easy_init failed"));
    CURL* easy = transfer->easy.get();
    transfer->max_body_bytes = options.max_body_bytes;

    for (const auto& header : headers) {
        const std::string line = header.name + ": " + header.value;
        curl_slist* next = curl_slist_append(transfer->header_list.get(), line.c_str());
        if (next == nullptr) return std::unexpected(curl_error(CURLE_OUT_OF_MEMORY, nullptr));
        transfer->header_list.release();
        transfer->header_list.reset(next);
    }

    const std::string scheme = lower_scheme(url);
    // The standard proxy variables, upper or lower case (curl alone reads HTTP_PROXY in
    // lower case only); an empty proxy turns curl's own lookup off.
    std::optional<std::string> proxy = scheme == "https" ? env_value("https_proxy", "HTTPS_PROXY")
                                                         : env_value("http_proxy", "HTTP_PROXY");
    if (!proxy) proxy = env_value("all_proxy", "ALL_PROXY");
    const std::optional<std::string> no_proxy = env_value("no_proxy", "NO_PROXY");

    CURLcode rc = CURLE_OK;
    auto apply = [&rc](CURLcode result) {
        if (rc == CURLE_OK) rc = result;
    };
    apply(set(easy, CURLOPT_ERRORBUFFER, transfer->error_buffer));
    apply(set(easy, CURLOPT_URL, url.c_str()));
    apply(set(easy, CURLOPT_HTTPGET, 1L));
    apply(set(easy, CURLOPT_NOSIGNAL, 1L));
    apply(set(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
    apply(set(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
    // Never from https down to plain http on a redirect.
    apply(set(easy, CURLOPT_REDIR_PROTOCOLS_STR, scheme == "https" ? "https" : "http,https"));
    apply(set(easy, CURLOPT_FOLLOWLOCATION, 1L));
    apply(set(easy, CURLOPT_MAXREDIRS, 10L));
    apply(set(easy, CURLOPT_USERAGENT, options.user_agent.c_str()));
    apply(set(easy, CURLOPT_HTTPHEADER, transfer->header_list.get()));
    apply(set(easy, CURLOPT_TIMEOUT_MS, options.timeout ? static_cast<long>(options.timeout->count()) : 0L));
    if (options.stall_limit) {
        apply(set(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(std::max<std::uint32_t>(options.low_speed_floor, 1))));
        apply(set(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_limit->count())));
    }
    apply(set(easy, CURLOPT_SSL_VERIFYPEER, 1L));
    apply(set(easy, CURLOPT_SSL_VERIFYHOST, 2L));
    apply(set(easy, CURLOPT_PROXY, proxy ? proxy->c_str() : ""));
    if (no_proxy) apply(set(easy, CURLOPT_NOPROXY, no_proxy->c_str()));
    apply(set(easy, CURLOPT_WRITEFUNCTION, &on_body));
    apply(set(easy, CURLOPT_WRITEDATA, transfer.get()));
    apply(set(easy, CURLOPT_HEADERFUNCTION, &on_header));
    apply(set(easy, CURLOPT_HEADERDATA, transfer.get()));
    if (!options.extra_ca_file.empty()) {
        transfer->extra_ca_file = options.extra_ca_file.string();
        // A shared cached store would carry this file into other transfers.
        apply(set(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L));
        apply(set(easy, CURLOPT_SSL_CTX_FUNCTION, &on_ssl_context));
        apply(set(easy, CURLOPT_SSL_CTX_DATA, transfer.get()));
    }
    if (rc != CURLE_OK) return std::unexpected(curl_error(rc, transfer->error_buffer));
    return transfer;
}

}  // namespace

asio::awaitable<support::Result<Response>> Client::get(std::string url, std::vector<Header> headers,
                                                       ChunkCallback on_chunk) const {
    auto made = make_transfer(url, headers, options_);
    if (!made) co_return std::unexpected(std::move(made.error()));
    std::shared_ptr<Transfer> transfer = std::move(*made);
    driver().submit(transfer);

    co_return co_await receive_response(transfer->events, options_, on_chunk);
}

}  // namespace korvel::net::http
