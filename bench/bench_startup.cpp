// From process start to the window's first paint, and the peak resident
// memory by then: the program's window against a bare window with the same
// widgets in the same font (and, to show what the Song face costs, in Qt's
// default font), on Qt's offscreen platform and, when DISPLAY is set, on X.
//   bench_startup PATH/TO/startup_probe [runs]
#include "ChildProcess.h"
#include "Measure.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>


namespace {

struct Sample {
    double startupMs;
    double peakMb;
};

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

Sample runProbe(const std::string& probe, const char* kind)
{
    const long long start = monotonicNs();
    ChildProcess child({probe, kind});
    const std::string output = child.readToEnd(std::chrono::seconds(30));

    long long painted = 0;
    long peakKb = 0;
    if (std::sscanf(output.c_str(), "painted_ns=%lld peak_kb=%ld", &painted, &peakKb) != 2)
        throw std::runtime_error("the probe printed: " + output);
    return {static_cast<double>(painted - start) / 1e6, static_cast<double>(peakKb) / 1024};
}

void measure(const std::string& probe, const char* platform, int runs)
{
    setenv("QT_QPA_PLATFORM", platform, 1);
    const char* kinds[] = {"program", "reference", "default-font"};
    std::vector<double> milliseconds[3], megabytes[3];
    for (const char* kind : kinds)
        runProbe(probe, kind); // warm the file cache
    for (int i = 0; i < runs; ++i) {
        for (int k = 0; k < 3; ++k) {
            const Sample sample = runProbe(probe, kinds[k]);
            milliseconds[k].push_back(sample.startupMs);
            megabytes[k].push_back(sample.peakMb);
        }
    }
    std::string startup = "start to first paint, ";
    startup += platform;
    std::string memory = "peak resident memory, ";
    memory += platform;
    printRow(startup.c_str(), median(milliseconds[0]), median(milliseconds[1]));
    printRow(memory.c_str(), median(megabytes[0]), median(megabytes[1]), "MB");
    startup += ", vs Qt's default font";
    memory += ", vs Qt's default font";
    printRow(startup.c_str(), median(milliseconds[0]), median(milliseconds[2]));
    printRow(memory.c_str(), median(megabytes[0]), median(megabytes[2]), "MB");
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PATH/TO/startup_probe [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 21;
    printHeader();
    measure(argv[1], "offscreen", runs);
    if (std::getenv("DISPLAY"))
        measure(argv[1], "xcb", runs);
}
