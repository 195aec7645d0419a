// Benchmark (not a test): backend/'s own path under wine with the Windows test backend laid
// out as a bundle: spawn_backend to the first healthy check_backend_health (tried every
// millisecond; the shell's probe pauses 250 ms between attempts), and stop_backend with its
// own schedule (stdin closed, then polls 100 ms apart), which the obedient backend ends in.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backend/backend_launch.hpp"
#include "backend/backend_stop.hpp"
#include "backend/readiness_probe.hpp"
#include "bench/win32/bench_figures.hpp"

namespace {

namespace fs = std::filesystem;

using korvel::bench::now_ms;
using korvel::bench::print;

}  // namespace

int main(int argc, char** argv) {
    int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 20;
    fs::path bundle = fs::temp_directory_path() / ("korvel bench " + std::to_string(GetCurrentProcessId())) / "server";
    fs::create_directories(bundle / "_internal");
    fs::copy_file(fs::u8path(KORVEL_TEST_BACKEND), bundle / "korvel-server.exe", fs::copy_options::overwrite_existing);
    std::ofstream(bundle / "_internal" / "python312.dll").close();

    std::vector<double> to_healthy, to_stopped;
    for (int i = 0; i < runs; ++i) {
        korvel_desktop::Backend backend;
        double started = now_ms();
        auto child = korvel_desktop::spawn_backend(bundle, "1.0.11");
        if (!child) {
            std::fprintf(stderr, "cannot start the backend: %s\n", child.error().message.c_str());
            return 1;
        }
        korvel_desktop::store_backend_child(backend, std::move(*child));
        while (!korvel_desktop::check_backend_health(18181)) Sleep(1);
        to_healthy.push_back(now_ms() - started);

        double stopping = now_ms();
        korvel_desktop::stop_backend(backend);
        to_stopped.push_back(now_ms() - stopping);
    }
    std::error_code ignored;
    fs::remove_all(bundle.parent_path(), ignored);
    print("spawn_backend to the first healthy check", to_healthy);
    print("stop_backend of an obedient backend", to_stopped);
    return 0;
}
