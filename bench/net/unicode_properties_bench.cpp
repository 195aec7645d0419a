// The generated Unicode tables against ICU's own lookups, per call: for printable ASCII (what
// URLs mostly hold) and for every code point in turn.

#include <unicode/uchar.h>

#include <benchmark/benchmark.h>

#include "net/unicode_properties.hpp"

namespace {

// Each iteration looks up one code point and goes back to first after last, both included, so the
// reported time is an average over the range. The position carries over between iterations; a run
// shorter than the range covers only its lower part. DoNotOptimize keeps the unused result from
// being optimized away.
template <typename Lookup>
void lookups(benchmark::State& state, char32_t first, char32_t last, Lookup lookup) {
    char32_t c = first;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookup(c));
        c = c == last ? first : c + 1;
    }
}

bool tables_id_start(char32_t c) { return korvel::net::is_id_start(c); }
bool tables_id_continue(char32_t c) { return korvel::net::is_id_continue(c); }
char32_t tables_fold(char32_t c) { return korvel::net::simple_case_fold(c); }
bool icu_id_start(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START) != 0; }
bool icu_id_continue(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE) != 0; }
char32_t icu_fold(char32_t c) {
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

// Makes and registers two benchmarks per lookup: the 95 printable ASCII characters, and all
// 1,114,112 code points, surrogates included. The last line has no semicolon because each use
// supplies it.
#define KORVEL_LOOKUP_BENCH(name, function)                                                            \
    void BM_##name##_Ascii(benchmark::State& state) { lookups(state, 0x20, 0x7E, function); }          \
    void BM_##name##_AllCodePoints(benchmark::State& state) { lookups(state, 0, 0x10FFFF, function); } \
    BENCHMARK(BM_##name##_Ascii);                                                                      \
    BENCHMARK(BM_##name##_AllCodePoints)

KORVEL_LOOKUP_BENCH(TablesIdStart, tables_id_start);
KORVEL_LOOKUP_BENCH(IcuIdStart, icu_id_start);
KORVEL_LOOKUP_BENCH(TablesIdContinue, tables_id_continue);
KORVEL_LOOKUP_BENCH(IcuIdContinue, icu_id_continue);
KORVEL_LOOKUP_BENCH(TablesFold, tables_fold);
KORVEL_LOOKUP_BENCH(IcuFold, icu_fold);

}  // namespace
