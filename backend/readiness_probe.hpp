#pragma once
// Waits on the readiness thread until the backend answers its health check, then points
// window main at the backend.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/host_window.hpp"
#include "support/contract.hpp"

namespace korvel_desktop {

inline constexpr std::string_view kHealthRequest = korvel::contract::kHealthRequest;

struct ProbeSchedule {
    int attempts = 240;
    std::chrono::milliseconds pause{250};
};

// "http://127.0.0.1:{port}/"
std::string backend_address_text(std::uint16_t port);

// The whole answer begins with "HTTP/1.1 200" and holds "status":"ok" somewhere, headers
// included; invalid UTF-8 elsewhere does not matter.
bool is_healthy_answer(std::string_view answer);

// One attempt: connect (250 ms), send the health request, receive until the backend closes
// (500 ms per receive, and the whole attempt over 2 s after it began, so that an answer
// that trickles in cannot hold it). Every failure counts as not healthy.
bool check_backend_health(std::uint16_t port);

// The socket listening at 127.0.0.1:port belongs to this user and is held by a process of
// the shell's own tree (the backend, or what the shell adopted from it): a healthy answer
// from anyone else, such as another user's program that took the port before the backend
// could, is no answer of our backend.
bool is_own_backend_listening(std::uint16_t port);

// Attempts with pauses between them until one is healthy and the listener is our own;
// then calls navigate once with the backend address and returns true. False after the
// last attempt and its pause.
bool probe_backend(std::uint16_t port, const std::function<void(const std::string& address)>& navigate,
                   ProbeSchedule schedule = {});

// Body of the readiness thread; a failed navigation is ignored.
void wait_for_backend(korvel::host::HostWindow window, std::uint16_t port);

}  // namespace korvel_desktop
