// Benchmark (not a test): how soon the readiness probe hands on the navigation after the
// backend's first healthy answer, and how long stop_backend takes for a backend that ends
// when its input closes. Runs the test backend; prints min / median / p90 / max.

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "backend/backend_launch.hpp"
#include "backend/backend_stop.hpp"
#include "backend/readiness_probe.hpp"
#include "net/url.hpp"
#include "tests/fixtures/backend_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using korvel::testing::TempDir;

// Event times from the backend process are subtracted from this value, which works only while both
// sides read the same monotonic clock.
long long monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Expects lines of a name, a time in nanoseconds and optional further text, which is skipped. The
// first line with the name wins, so repeated events do not shift the result. An unreadable file
// reads as empty and gives -1, as does a name that is not there.
long long event_ns(const std::filesystem::path& events, const std::string& name) {
    std::istringstream in(korvel::testing::read_text(events).value_or(""));
    std::string event;
    long long ns;
    while (in >> event >> ns) {
        if (event == name) return ns;
        std::string rest;
        std::getline(in, rest);
    }
    return -1;
}

void print(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    // Takes the value at index q * n, rounded down and capped at the last one, without
    // interpolation. With 30 samples the median is index 15 and p90 is index 27, counted from 0 in
    // sorted order.
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    std::printf("%-52s n=%zu  min %.3f  median %.3f  p90 %.3f  max %.3f ms\n", what, ms.size(), ms.front(), at(0.5),
                at(0.9), ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 30;
    std::vector<double> answer_to_navigation, listening_to_navigation, stop_times, spawn_to_start;

    // The listen delay steps through 100 to 349 ms: 100 for run 0, 137 for run 1, 322 for run 6,
    // then 109 for run 7, where 259 wraps round to 9. As 37 and 250 share no factor, no delay
    // repeats within 250 runs.
    for (int i = 0; i < runs; ++i) {
        TempDir dir;
        auto events = dir.path() / "events";
        auto port = korvel::testing::free_port();
        korvel::platform::SpawnOptions options;
        options.program = korvel::testing::test_backend_program();
        // The backend comes up at a moment unrelated to the probe's 250 ms rhythm.
        options.env = {{"KORVEL_TEST_PORT", std::to_string(port)},
                       {"KORVEL_TEST_EVENTS", events.string()},
                       {"KORVEL_TEST_LISTEN_AFTER_MS", std::to_string(100 + (i * 37) % 250)}};
        options.pipe_stdin = true;
        auto child = korvel::platform::spawn_process(options);
        if (!child) return std::fprintf(stderr, "spawn: %s\n", child.error().message.c_str()), 1;
        // Stays -1 if the probe gives up without calling the lambda, which the check below relies
        // on.
        long long navigated = -1;
        // The same work as wait_for_backend, with the window's request replaced by the clock.
        korvel_desktop::probe_backend(port, [&](const std::string& address) {
            auto url = korvel::net::Url::parse(address);
            // Read after the parse, so that the measured span includes it, as the real navigation
            // would.
            navigated = monotonic_ns();
            (void)url;
        });
        // The span from here to the navigation also holds the check that the listener is our own,
        // which follows the healthy answer.
        long long healthy = event_ns(events, "healthy");
        long long listening = event_ns(events, "listening");
        // Comes before the check for failure, so the backend is ended on that path too.
        child->kill_tree();
        if (navigated < 0 || healthy < 0) return std::fprintf(stderr, "probe did not finish\n"), 1;
        answer_to_navigation.push_back((navigated - healthy) / 1e6);
        listening_to_navigation.push_back((navigated - listening) / 1e6);
    }

    // spawn_backend sets only the port and the version itself, so the test settings have to reach
    // the child through this process's environment. No health probe runs in this loop.
    setenv("KORVEL_TEST_HEALTH", "refuse", 1);
    for (int i = 0; i < runs; ++i) {
        TempDir dir;
        auto events = dir.path() / "events";
        setenv("KORVEL_TEST_EVENTS", events.c_str(), 1);
        korvel::testing::make_bundle(dir.path() / "server");
        auto spawned = monotonic_ns();
        auto child = korvel_desktop::spawn_backend(dir.path() / "server", "1.0.11");
        if (!child) return std::fprintf(stderr, "spawn: %s\n", child.error().message.c_str()), 1;
        // Without this wait the start event might not be written yet, and the stop time below
        // would include part of the backend's start-up.
        korvel::testing::wait_for_event(events, "start");
        spawn_to_start.push_back(static_cast<double>(event_ns(events, "start") - spawned) / 1e6);
        korvel_desktop::Backend backend;
        korvel_desktop::store_backend_child(backend, std::move(*child));
        auto started = std::chrono::steady_clock::now();
        // stop_backend polls at once and then every 100 ms, so results fall into steps: a backend
        // that needs 120 ms to end is noticed at about 200 ms.
        korvel_desktop::stop_backend(backend);
        stop_times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }

    print("first healthy answer -> navigation request", answer_to_navigation);
    print("backend listening -> navigation request (240x250ms)", listening_to_navigation);
    print("spawn_backend -> the backend runs its main", spawn_to_start);
    print("stop_backend, backend ends on stdin EOF", stop_times);
    return 0;
}
