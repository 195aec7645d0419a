#pragma once
// The clock and the figures' line of the Windows benchmarks.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace korvel::bench {

// Milliseconds on the performance counter.
inline double now_ms() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

inline void print(const char* what, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::printf("%-44s median %7.1f ms  min %7.1f  max %7.1f  (%zu runs)\n", what, values[values.size() / 2],
                values.front(), values.back(), values.size());
}

}  // namespace korvel::bench
