// Downloads one package with the HTTP client on WinHTTP, as the update download does (the
// body handed on chunk by chunk, not kept by the client), and prints the wall time.
//   korvel_http_download_bench URL CA_FILE

#include <chrono>
#include <cstdio>
#include <string>

#include "host/task_runtime.hpp"
#include "net/http/http_client.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s URL CA_FILE\n", argv[0]);
        return 2;
    }
    korvel::net::http::ClientOptions options;
    options.extra_ca_file = argv[2];
    options.stall_limit = std::chrono::seconds(60);
    options.low_speed_floor = 1024;
    options.max_body_bytes = std::uint64_t{2} << 30;
    options.keep_body = false;
    const korvel::net::http::Client client(std::move(options));

    std::string package;
    const auto start = std::chrono::steady_clock::now();
    const auto response = korvel::host::run_to_completion(
        client.get(argv[1], {{"Accept", "application/octet-stream"}},
                   [&](std::string_view chunk, const korvel::net::http::ResponseHead&) { package.append(chunk); }));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!response || response->head.status != 200) {
        std::fprintf(stderr, "download failed: %s\n", response ? "status" : response.error().message.c_str());
        return 1;
    }
    std::printf("{\"bytes\": %llu, \"seconds\": %.3f}\n", static_cast<unsigned long long>(package.size()), seconds);
    return 0;
}
