#include "Measure.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

double millisecondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::pair<double, double> medians(int runs, const std::function<void()>& program,
                                  const std::function<void()>& reference)
{
    std::vector<double> programTimes, referenceTimes;
    for (int i = 0; i < runs; ++i) {
        programTimes.push_back(millisecondsOf(program));
        referenceTimes.push_back(millisecondsOf(reference));
    }
    return {median(programTimes), median(referenceTimes)};
}

void printHeader()
{
    std::printf("%-56s %12s %12s %8s\n", "case", "program", "reference", "ratio");
}

void printRow(const char* name, double program, double reference, const char* unit)
{
    std::printf("%-56s %9.3f %-2s %9.3f %-2s %8.2f\n", name, program, unit, reference, unit, program / reference);
}
