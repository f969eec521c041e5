#pragma once

// Timing helpers shared by the benchmarks: medians of repeated runs, printed
// side by side with their reference and the ratio program / reference.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

inline double millisecondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Runs program and reference alternately, `runs` times each, so that both see
// the same machine state; returns their medians in milliseconds.
inline std::pair<double, double> medians(int runs, const std::function<void()>& program,
                                         const std::function<void()>& reference)
{
    std::vector<double> programTimes, referenceTimes;
    for (int i = 0; i < runs; ++i) {
        programTimes.push_back(millisecondsOf(program));
        referenceTimes.push_back(millisecondsOf(reference));
    }
    return {median(programTimes), median(referenceTimes)};
}

inline void printHeader()
{
    std::printf("%-56s %12s %12s %8s\n", "case", "program", "reference", "ratio");
}

inline void printRow(const char* name, double program, double reference, const char* unit = "ms")
{
    std::printf("%-56s %9.3f %-2s %9.3f %-2s %8.2f\n", name, program, unit, reference, unit, program / reference);
}
