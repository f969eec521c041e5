#include "Measure.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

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

double mean(const std::vector<double>& values)
{
    double sum = 0;
    for (const double value : values)
        sum += value;
    return sum / double(values.size());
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

namespace {

// A 90 % interval of the ratio of medians, by resampling each series.
std::pair<double, double> ratioInterval(const std::vector<double>& program, const std::vector<double>& reference)
{
    std::vector<double> ratios;
    std::srand(1);
    for (int round = 0; round < 2000; ++round) {
        std::vector<double> a, b;
        for (std::size_t i = 0; i < program.size(); ++i)
            a.push_back(program[std::size_t(std::rand()) % program.size()]);
        for (std::size_t i = 0; i < reference.size(); ++i)
            b.push_back(reference[std::size_t(std::rand()) % reference.size()]);
        ratios.push_back(median(a) / median(b));
    }
    std::sort(ratios.begin(), ratios.end());
    return {ratios[ratios.size() / 20], ratios[ratios.size() - 1 - ratios.size() / 20]};
}

} // namespace

void printComparison(const char* name, const std::vector<double>& program, const std::vector<double>& reference,
                     const char* unit)
{
    printRow(name, median(program), median(reference), unit);
    const auto [low, high] = ratioInterval(program, reference);
    std::printf("%-56s %9.3f %-2s %9.3f %-2s %8.2f   (90 %% interval of the ratio %.2f-%.2f, %zu and %zu samples)\n",
                "  means", mean(program), unit, mean(reference), unit, mean(program) / mean(reference), low, high,
                program.size(), reference.size());
}
