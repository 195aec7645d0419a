#include "backend/readiness_probe.hpp"

#include <array>
#include <new>
#include <thread>
#include <vector>

#include "backend/backend_address.hpp"
#include "net/url.hpp"
#include "net/utf8.hpp"
#include "platform/listening_socket.hpp"
#include "platform/process_tree.hpp"
#include "platform/tcp.hpp"

namespace korvel_desktop {
namespace {

using namespace std::chrono_literals;

constexpr auto kConnectTimeout = 250ms;
constexpr auto kReceiveTimeout = 500ms;
// A healthy backend answers in a few milliseconds, and a slow one within a few receives;
// a peer that keeps sending a byte now and then must not hold the attempt for ever.
constexpr auto kAttemptLimit = 2000ms;
constexpr std::string_view kStatusPrefix = "HTTP/1.1 200";
constexpr std::string_view kHealthMarker = "\"status\":\"ok\"";
constexpr std::size_t kInitialAnswerBuffer = 512;
// A health answer is a few hundred bytes; a peer that streams more is no healthy backend.
constexpr std::size_t kMaxAnswerBytes = 1 << 20;

}  // namespace

std::string backend_address_text(std::uint16_t port) {
    return "http://" + std::string(korvel::contract::kBackendHost) + ":" + std::to_string(port) + "/";
}

bool is_healthy_answer(std::string_view answer) {
    std::string text = korvel::net::utf8_sanitize(answer);
    return text.starts_with(kStatusPrefix) && text.find(kHealthMarker) != std::string::npos;
}

bool check_backend_health(std::uint16_t port) {
    using Clock = std::chrono::steady_clock;
    try {
        const auto deadline = Clock::now() + kAttemptLimit;
        auto stream = korvel::platform::TcpStream::connect(kBackendHost, port, kConnectTimeout);
        if (!stream) return false;
        (void)stream->set_receive_timeout(kReceiveTimeout);  // a failure here is harmless
        if (!stream->send_all(kHealthRequest)) return false;

        std::vector<char> answer;
        answer.reserve(kInitialAnswerBuffer);
        std::array<char, 4096> chunk;
        for (;;) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left <= 0ms) return false;
            if (left < kReceiveTimeout) (void)stream->set_receive_timeout(left);
            auto received = stream->receive(chunk);
            if (!received) return false;  // a time-out too: the backend must close after answering
            if (*received == 0) break;
            if (answer.size() + *received > kMaxAnswerBytes) return false;
            answer.insert(answer.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*received));
        }
        stream->close();
        return is_healthy_answer(std::string_view(answer.data(), answer.size()));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool is_own_backend_listening(std::uint16_t port) {
    try {
        auto owner = korvel::platform::listening_socket_owner(kBackendHost, port);
        if (!owner || !owner->same_user) return false;
        for (int pid : owner->process_ids) {
            if (korvel::platform::is_own_descendant(pid)) return true;
        }
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool probe_backend(std::uint16_t port, const std::function<void(const std::string& address)>& navigate,
                   ProbeSchedule schedule) {
    const std::string address = backend_address_text(port);
    for (int attempt = 0; attempt < schedule.attempts; ++attempt) {
        if (check_backend_health(port) && is_own_backend_listening(port)) {
            navigate(address);
            return true;
        }
        std::this_thread::sleep_for(schedule.pause);
    }
    return false;
}

void wait_for_backend(korvel::host::HostWindow window, std::uint16_t port) {
    probe_backend(port, [&window](const std::string& address) {
        // The address is built from fixed parts and a number, so it always parses.
        if (auto url = korvel::net::Url::parse(address)) (void)window.go_to_url(*url);
    });
}

}  // namespace korvel_desktop
