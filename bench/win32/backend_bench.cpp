// Benchmark (not a test): the Windows test backend under wine, from its start to its first
// healthy answer, and its obedient stop: standard input closed, then polled as stop_backend
// polls (a zero time-out wait, here every millisecond) until it has ended.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/win32/bench_figures.hpp"
#include "platform/process.hpp"
#include "platform/tcp.hpp"

namespace {

using namespace korvel::platform;
using namespace std::chrono_literals;

using korvel::bench::now_ms;
using korvel::bench::print;

bool healthy(std::uint16_t port) {
    auto stream = TcpStream::connect("127.0.0.1", port, 500ms);
    if (!stream || !stream->set_receive_timeout(500ms) ||
        !stream->send_all("GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"))
        return false;
    std::string answer;
    char buffer[1024];
    for (;;) {
        auto received = stream->receive(buffer);
        if (!received) return false;
        if (*received == 0) break;
        answer.append(buffer, *received);
    }
    return answer.starts_with("HTTP/1.1 200") && answer.find("\"status\":\"ok\"") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 20;
    const std::uint16_t port = 18181;
    std::vector<double> to_healthy, to_stopped;
    for (int i = 0; i < runs; ++i) {
        SpawnOptions options;
        options.program = std::filesystem::u8path(KORVEL_TEST_BACKEND);
        options.env = {{"KORVEL_HTTP_PORT", std::to_string(port)}, {"APP_VERSION", "1.0.11"}};
        options.pipe_stdin = true;
        double started = now_ms();
        auto child = spawn_process(options);
        if (!child) {
            std::fprintf(stderr, "cannot start the backend: %s\n", child.error().message.c_str());
            return 1;
        }
        while (!healthy(port)) Sleep(1);
        to_healthy.push_back(now_ms() - started);

        double stopping = now_ms();
        child->close_stdin();
        while (!child->try_wait()) Sleep(1);
        to_stopped.push_back(now_ms() - stopping);
    }
    print("backend start to its first healthy answer", to_healthy);
    print("stdin closed to the backend's end", to_stopped);
    return 0;
}
