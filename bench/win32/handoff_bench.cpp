// Benchmark (not a test): a second start's hand-off under wine, from the start of the second
// process to the first instance's window procedure handling its message, and to the second
// process's end. Plays every role itself:
//   handoff_bench [RUNS]             the driver; prints the figures
//   handoff_bench receive NAME FILE  the first instance: writes the clock of each hand-off
//   handoff_bench send NAME          the second start

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/win32/bench_figures.hpp"
#include "platform/handoff_endpoint.hpp"
#include "platform/instance_lock.hpp"
#include "platform/process.hpp"
#include "platform/process_args.hpp"

namespace {

using namespace korvel::platform;

using korvel::bench::now_ms;
using korvel::bench::print;

// Receiver and sender both derive the address from the shared name here, so they cannot drift
// apart.
HandoffAddress address_of(const std::string& name) { return {name + "-sic", name + "-siw"}; }

int receive(const std::string& name, const std::string& file) {
    // The lock is a local held until this function returns, so every sender started meanwhile
    // finds it held elsewhere. Exit code 3 means the name was already taken or the lock failed.
    auto lock = InstanceLock::acquire(name + "-sim");
    if (!lock || lock->state() != InstanceLock::State::Owned) return 3;
    auto receiver = HandoffReceiver::open(address_of(name), [&](std::string_view text) {
        // Opened for appending and closed again within each call, so the line is on file before
        // the handler returns and earlier lines are kept.
        std::ofstream out(std::filesystem::u8path(file), std::ios::app);
        out << now_ms() << '\n';
        // The length 5 takes in the terminating NUL, because send adds one to every text.
        // Comparing with the four letters alone would never match and the receiver would not end.
        if (text == std::string_view("quit", 5)) PostQuitMessage(0);
    });
    if (!receiver) return 2;
    // Written only once the receiver is open; the driver waits for this file before it starts a
    // sender.
    std::ofstream(std::filesystem::u8path(file + ".ready")) << "ready\n";
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}

int send(const std::string& name, const std::string& text) {
    auto lock = InstanceLock::acquire(name + "-sim");
    // A sender that gets the lock itself has no first instance to talk to, so it ends with 4
    // rather than measure anything.
    if (!lock || lock->state() != InstanceLock::State::HeldElsewhere) return 4;
    std::string message = text;
    message += '\0';
    return send_handoff(address_of(name), message) == HandoffSendResult::Handled ? 0 : 5;
}

// Polls about once a millisecond and gives up after 30000 tries, at least roughly 30 seconds. The
// empty result compares unequal to 0, so the driver treats a time-out like a failed sender.
std::optional<int> wait(ChildProcess& child) {
    for (int i = 0; i < 30000; ++i) {
        if (auto status = child.try_wait()) return status;
        Sleep(1);
    }
    return std::nullopt;
}

std::vector<double> read_clocks(const std::string& file) {
    std::vector<double> clocks;
    std::ifstream in(std::filesystem::u8path(file));
    for (double value; in >> value;) clocks.push_back(value);
    return clocks;
}

}  // namespace

int main() {
    auto args = process_arguments();
    if (args.size() >= 4 && args[1] == "receive") return receive(args[2], args[3]);
    // The timed runs pass no text and send the default; only the closing call of the driver passes
    // "quit".
    if (args.size() >= 3 && args[1] == "send") return send(args[2], args.size() > 3 ? args[3] : "C:\\docs|app.exe");
    int runs = args.size() >= 2 ? std::max(1, std::atoi(args[1].c_str())) : 20;

    // The process id keeps benchmarks running side by side from sharing a lock, an address or a
    // file.
    std::string name = "com.korvel.bench-" + std::to_string(GetCurrentProcessId());
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    auto file_path = std::filesystem::path(temp) / ("korvel-handoff-bench-" + std::to_string(GetCurrentProcessId()) + ".txt");
    auto file_text = file_path.u8string();
    // In C++20 u8string yields char8_t, so the bytes are copied into a plain string; receive turns
    // them back with u8path.
    std::string file(file_text.begin(), file_text.end());
    std::filesystem::path self = args[0];

    auto receiver = spawn_process({self, {"receive", name, file}, {}, {}, false});
    if (!receiver) return 1;
    while (!std::filesystem::exists(file_path.string() + ".ready")) Sleep(5);

    std::vector<double> to_handled, to_exit;
    for (int i = 0; i < runs; ++i) {
        // Taken before the spawn, so the figures include creating the process.
        double started = now_ms();
        auto sender = spawn_process({self, {"send", name}, {}, {}, false});
        if (!sender || wait(*sender) != 0) return 1;
        to_exit.push_back(now_ms() - started);
        auto clocks = read_clocks(file);
        // The receiver adds one line per hand-off, so after run 0 there must be one clock and
        // after run 4 five. Any other count means a message was lost or handled twice.
        if (clocks.size() != static_cast<std::size_t>(i + 1)) return 1;
        to_handled.push_back(clocks.back() - started);
    }
    auto quit = spawn_process({self, {"send", name, "quit"}, {}, {}, false});
    if (quit) wait(*quit);
    // The receiver writes the clock file, so it is given time to end before the files are removed.
    wait(*receiver);
    print("second start to the hand-off handled", to_handled);
    print("second start to its end (exit code 0)", to_exit);
    std::filesystem::remove(file_path);
    std::filesystem::remove(file_path.string() + ".ready");
    return 0;
}
