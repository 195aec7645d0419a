// Downloads and verifies one package with fetch_package, as install_update does, in the
// Windows form (WinHTTP, the cross-built libsodium), and prints the wall time and the peak
// working set of this process.
//   korvel_fetch_package_bench URL CA_FILE PUBKEY_BASE64_FILE SIGNATURE_BASE64_FILE

#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "host/task_runtime.hpp"
#include "update/fetch_package.hpp"

namespace {

// Removes the line breaks that editors and tools leave at the end of a base64 file: "abc\r\n"
// becomes "abc". An empty file gives an empty string, as the loop tests for that before looking at
// the last character.
std::string read_text(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // The program name and four arguments make five.
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s URL CA_FILE PUBKEY_BASE64_FILE SIGNATURE_BASE64_FILE\n", argv[0]);
        return 2;
    }
    korvel_desktop::UpdateCandidate candidate;
    candidate.version = "1.0.12";
    candidate.download_url = argv[1];
    candidate.extra_ca_file = argv[2];
    candidate.pubkey = read_text(argv[3]);
    candidate.signature = read_text(argv[4]);

    std::uint64_t downloaded = 0;
    const auto start = std::chrono::steady_clock::now();
    // The announced content length is ignored, so the figures hold only the bytes received. The
    // counter is captured by reference and read again after run_to_completion has returned the
    // result.
    auto package = korvel::host::run_to_completion(korvel_desktop::fetch_package(
        candidate, [&](std::uint64_t length, std::optional<std::uint64_t>) { downloaded += length; }));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    PROCESS_MEMORY_COUNTERS memory{};
    // Taken before the result is examined, so the printing below does not count towards the peak.
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory));
    if (!package) {
        std::fprintf(stderr, "fetch_package failed: %s\n", package.error().text.c_str());
        return 1;
    }
    // Windows reports the peak working set in bytes; dividing by 1024 gives KiB, so 52428800
    // prints as 51200.
    std::printf("{\"bytes\": %llu, \"seconds\": %.3f, \"peak_working_set_kib\": %llu}\n",
                static_cast<unsigned long long>(package->size()), seconds,
                static_cast<unsigned long long>(memory.PeakWorkingSetSize / 1024));
    // Exit code 0 needs the reported pieces to sum to exactly the size of the package returned.
    return downloaded == package->size() ? 0 : 1;
}
