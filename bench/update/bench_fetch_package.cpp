// Downloads and verifies one package with fetch_package, as install_update does, and prints
// the wall time and the peak resident memory of this process.
//   bench_fetch_package URL CA_FILE PUBKEY_BASE64_FILE SIGNATURE_BASE64_FILE

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/resource.h>

#include "host/task_runtime.hpp"
#include "update/fetch_package.hpp"

namespace {

// Base64 text files usually end in a line break, which is not part of the key or signature.
// Trailing CR and LF characters are removed, so "abc\r\n" gives "abc"; line breaks inside the text
// stay.
std::string read_text(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

int main(int argc, char** argv) {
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

    // The total stays 0 in the printed line when the server announces no content length.
    std::uint64_t downloaded = 0, total = 0;
    const auto start = std::chrono::steady_clock::now();
    // The callback writes to the locals above by reference, which works because run_to_completion
    // hands back the finished result while they are still in scope.
    auto package = korvel::host::run_to_completion(korvel_desktop::fetch_package(
        candidate, [&](std::uint64_t length, std::optional<std::uint64_t> content_length) {
            // The length is that of one piece, so the pieces have to be summed.
            downloaded += length;
            if (content_length) total = *content_length;
        }));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    // On Linux ru_maxrss is the peak over the whole life of the process, in KiB, so it also counts
    // what was used before the download.
    getrusage(RUSAGE_SELF, &usage);
    if (!package) {
        std::fprintf(stderr, "fetch_package failed: %s\n", package.error().text.c_str());
        return 1;
    }
    std::printf("{\"bytes\": %llu, \"total\": %llu, \"seconds\": %.3f, \"peak_rss_kib\": %ld}\n",
                static_cast<unsigned long long>(package->size()), static_cast<unsigned long long>(total), seconds,
                usage.ru_maxrss);
    // The lengths reported along the way must add up to the package returned: pieces of 4096 and
    // 100 bytes need a package of 4196, otherwise the exit code is 1 although the figures were
    // printed.
    return downloaded == package->size() ? 0 : 1;
}
