#pragma once

// Timing helpers shared by the benchmarks: medians of repeated runs, printed
// side by side with their reference and the ratio program / reference.

#include <functional>
#include <utility>
#include <vector>

double millisecondsOf(const std::function<void()>& work);

double median(std::vector<double> values);
double mean(const std::vector<double>& values);

// Runs program and reference alternately, `runs` times each, so that both see
// the same machine state; returns their medians in milliseconds.
std::pair<double, double> medians(int runs, const std::function<void()>& program,
                                  const std::function<void()>& reference);

void printHeader();

void printRow(const char* name, double program, double reference, const char* unit = "ms");

// printRow of the two series' medians, and under it their means and a 90 %
// interval of the ratio of medians (by resampling each series): the spread
// that a second run of the same benchmark would show.
void printComparison(const char* name, const std::vector<double>& program, const std::vector<double>& reference,
                     const char* unit = "ms");
