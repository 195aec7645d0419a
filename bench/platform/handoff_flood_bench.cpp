// The time an honest second start's hand-off takes while IDLE same-user connectors loop:
// each connects, sends nothing and connects again as soon as the receiver drops it. The
// receiver runs as the shell runs it (2 s read time-out), pumped on a thread of its own.
//   bench_handoff_flood [IDLE [RUNS]]   (defaults 200 and 5)

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/handoff_endpoint.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const korvel::platform::HandoffAddress kAddress{"bench-handoff-flood-sic", "bench-handoff-flood-siw"};

}  // namespace

int main(int argc, char** argv) {
    const int idle_count = argc > 1 ? std::atoi(argv[1]) : 200;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    char pattern[] = "/tmp/korvel-handoff-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    ::setenv("XDG_RUNTIME_DIR", pattern, 1);
    const std::string socket_path = std::string(pattern) + "/" + kAddress.class_name;

    std::atomic<int> delivered{0};
    auto receiver = korvel::platform::HandoffReceiver::open(kAddress, [&](std::string_view) { ++delivered; });
    if (!receiver) {
        std::fprintf(stderr, "%s\n", receiver.error().message.c_str());
        return 1;
    }
    std::atomic<bool> stop{false};
    std::thread pumping([&] {
        const int fd = *receiver->loop_descriptor();
        while (!stop) {
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, 50) == 1) receiver->pump();
        }
    });

    // The connectors: one thread keeps IDLE connections open, replacing each one dropped.
    std::thread flood([&] {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
        std::vector<int> open(static_cast<std::size_t>(idle_count), -1);
        while (!stop) {
            for (int& fd : open) {
                if (fd >= 0) {
                    pollfd dropped{fd, POLLIN, 0};
                    if (::poll(&dropped, 1, 0) == 0) continue;
                    ::close(fd);
                    fd = -1;
                }
                int next = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                if (::connect(next, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
                    fd = next;
                } else {
                    ::close(next);
                }
            }
            std::this_thread::sleep_for(1ms);
        }
        for (int fd : open) {
            if (fd >= 0) ::close(fd);
        }
    });
    std::this_thread::sleep_for(1s);  // the slots and the backlog fill

    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        const int before = delivered;
        const auto start = Clock::now();
        auto result = korvel::platform::send_handoff(kAddress, std::string("/w|/bin/app\0", 12));
        const double taken = std::chrono::duration<double>(Clock::now() - start).count();
        if (result != korvel::platform::HandoffSendResult::Handled || delivered == before) {
            std::fprintf(stderr, "run %d: not handed off\n", run);
        }
        seconds.push_back(taken);
    }
    stop = true;
    flood.join();
    pumping.join();
    receiver->close();
    std::string command = std::string("rm -rf ") + pattern;
    (void)std::system(command.c_str());

    std::printf("idle connectors: %d, honest hand-offs:", idle_count);
    double total = 0;
    for (double s : seconds) {
        std::printf(" %.3f", s);
        total += s;
    }
    std::printf(" s (mean %.3f s)\n", total / static_cast<double>(seconds.size()));
    return 0;
}
