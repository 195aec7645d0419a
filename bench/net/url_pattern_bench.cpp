// URL Pattern: compiling a pattern with named groups (ASCII names and non-ASCII ones, which
// the identifier tables decide), and testing URLs against it, case-sensitively and with
// ignoreCase (every code point folded).

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "net/url_pattern.hpp"

namespace {

using korvel::net::UrlPattern;
using korvel::net::UrlPatternOptions;

constexpr std::string_view ascii_pattern = "https://:tenant.korvel.example/orders/:year/:order_id{/lines/:line}?*";
// The names größe and straße hold non-ASCII letters and so need the identifier tables; the ä of
// aufträge is in literal text, not in a name.
constexpr std::string_view named_pattern = "https://:mandant.korvel.example/aufträge/:jahr/:größe/:straße/*";
constexpr std::string_view link = "https://acme.korvel.example/orders/2024/1842/lines/7?tab=lines#summary";
// Differs from link only in the case of letters after the host, so /ORDERS/ can match the
// pattern's /orders/ only when case is ignored.
constexpr std::string_view mixed_case_link = "https://acme.korvel.example/ORDERS/2024/1842/Lines/7?Tab=Lines#Summary";

// The compiled pattern is a temporary, so its destruction is timed along with the compilation.
void BM_CompileAsciiNames(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(UrlPattern::compile(ascii_pattern));
}
void BM_CompileNonAsciiNames(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(UrlPattern::compile(named_pattern));
}
void BM_Test(benchmark::State& state) {
    auto pattern = UrlPattern::compile(ascii_pattern);
    // After SkipWithError the benchmark loop ends without running its body, so a pattern that
    // failed to compile is never dereferenced.
    if (!pattern) state.SkipWithError("pattern does not compile");
    for (auto _ : state) benchmark::DoNotOptimize(pattern->test(link));
}
void BM_TestIgnoreCase(benchmark::State& state) {
    // Compiled before the loop, as in BM_Test, so the two differ in the option and the link's
    // letter case alone.
    auto pattern = UrlPattern::compile(ascii_pattern, std::nullopt, UrlPatternOptions{.ignore_case = true});
    if (!pattern) state.SkipWithError("pattern does not compile");
    for (auto _ : state) benchmark::DoNotOptimize(pattern->test(mixed_case_link));
}

BENCHMARK(BM_CompileAsciiNames);
BENCHMARK(BM_CompileNonAsciiNames);
BENCHMARK(BM_Test);
BENCHMARK(BM_TestIgnoreCase);

}  // namespace
