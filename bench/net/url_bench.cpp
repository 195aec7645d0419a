// Parse time of the URLs the shell handles: its local backend address, a typical link into
// the cloud app, and a long (2048-byte) link.

#include <benchmark/benchmark.h>

#include <string>

#include "net/url.hpp"

namespace {

using korvel::net::Url;

// The input is already a std::string when the loop begins, so building it is not timed.
// Multiplying its length by the iterations lets the library report bytes per second, which makes
// short and long links comparable.
void parse(benchmark::State& state, const std::string& input) {
    for (auto _ : state) {
        auto url = Url::parse(input);
        benchmark::DoNotOptimize(url);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Each loop checks the length before it appends, so it overshoots a little: the path ends at 1406
// bytes, the query at 2043, and the fragment makes 2051. The resize then cuts to exactly 2048,
// leaving "#deta"; the fill character would matter only if the text were shorter.
std::string long_link() {
    std::string url = "https://app.korvel.example/reports/export/";
    for (int i = 0; url.size() < 1400; ++i) url += "section" + std::to_string(i) + "/";
    url += "?";
    for (int i = 0; url.size() < 2040; ++i) url += "filter" + std::to_string(i) + "=v%C3%A9&";
    url += "#details";
    url.resize(2048, 'x');
    return url;
}

void BM_ParseLoopback(benchmark::State& state) { parse(state, "http://127.0.0.1:18181/"); }
void BM_ParseTypicalLink(benchmark::State& state) {
    parse(state, "https://app.korvel.example/orders/2024/view?id=1842&tab=lines#summary");
}
void BM_ParseLongLink(benchmark::State& state) { parse(state, long_link()); }
void BM_Href(benchmark::State& state) {
    // Parsed once outside the loop, so only href is timed.
    auto url = Url::parse("https://app.korvel.example/orders/2024/view?id=1842&tab=lines#summary");
    for (auto _ : state) benchmark::DoNotOptimize(url->href());
}

BENCHMARK(BM_ParseLoopback);
BENCHMARK(BM_ParseTypicalLink);
BENCHMARK(BM_ParseLongLink);
BENCHMARK(BM_Href);

}  // namespace
