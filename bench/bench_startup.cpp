// From process start to the window's first paint, and the peak resident
// memory by then: the program's window against a bare window with the same
// widgets in the same font (and, to show what the Song face costs, in Qt's
// default font), on Qt's offscreen platform and, when DISPLAY is set, on X.
//   bench_startup PATH/TO/startup_probe [runs]
//   bench_startup --wine PATH/TO/startup_probe.exe [runs] [--cold]
//                 [--empty PATH/TO/empty_program.exe] [--reference PATH/TO/startup_probe.exe]
// The second form runs the Windows build's probe under Wine (on the X server
// in DISPLAY); --empty adds the start of an empty Windows program, Wine's
// own share of every start; --cold drops the system's page cache before
// each start (as root); --reference takes the bare window from another
// build's probe (a shared Qt's beside a static one).
#include "ChildProcess.h"
#include "Measure.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

struct Sample {
    double startupMs;
    double peakMb;
};

struct Series {
    std::vector<double> milliseconds;
    std::vector<double> megabytes;
};

// One start: from its spawning to the probe's line, which it prints once its
// first paint is done (the empty program: once it runs).
Sample runProbe(const std::vector<std::string>& command)
{
    const auto start = std::chrono::steady_clock::now();
    ChildProcess child(command);
    const std::string line = child.readLine(std::chrono::seconds(300)); // a fresh prefix first makes its font cache
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    child.waitForEnd(std::chrono::seconds(300));
    long peakKb = 0;
    if (std::sscanf(line.c_str(), "%*s peak_kb=%ld", &peakKb) != 1)
        throw std::runtime_error("the probe printed: " + line);
    return {ms, static_cast<double>(peakKb) / 1024};
}

// Nothing of any program's files left in the page cache, so that the next
// start reads them from the disk.
void dropPageCache()
{
    sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3\n";
    drop.close();
    if (!drop)
        throw std::runtime_error("cannot drop the page cache (it takes root)");
}

struct Options {
    std::vector<std::string> probe;
    std::vector<std::string> referenceProbe;
    std::optional<std::string> empty;
    bool wine = false;
    bool cold = false;
    int runs = 21;
};

void printSeries(const std::string& what, const Series& program, const Series& reference)
{
    printComparison(("start to first paint, " + what).c_str(), program.milliseconds, reference.milliseconds);
    printComparison(("peak resident memory, " + what).c_str(), program.megabytes, reference.megabytes, "MB");
}

void printWinesShare(const std::string& what, const Series& program, const Series& reference, const Series& empty);

void measure(const Options& options, const char* platform)
{
    if (platform)
        setenv("QT_QPA_PLATFORM", platform, 1);
    else
        unsetenv("QT_QPA_PLATFORM"); // the Windows build knows its own platform only
    const std::vector<std::vector<std::string>> commands{
        with(options.probe, {"program"}), with(options.referenceProbe, {"reference"}),
        with(options.referenceProbe, {"default-font"})};
    std::vector<Series> series(commands.size() + 1);
    std::vector<std::vector<std::string>> starts = commands;
    if (options.empty)
        starts.push_back({options.probe.front(), *options.empty});
    for (const auto& command : starts)
        runProbe(command); // the files in the page cache for a warm start; Wine's prefix up to date
    for (int i = 0; i < options.runs; ++i) {
        for (std::size_t k = 0; k < starts.size(); ++k) {
            if (options.cold)
                dropPageCache();
            const Sample sample = runProbe(starts[k]);
            series[k].milliseconds.push_back(sample.startupMs);
            series[k].megabytes.push_back(sample.peakMb);
        }
    }
    std::string what = platform ? platform : "Wine";
    if (options.cold)
        what += ", cold";
    printSeries(what, series[0], series[1]);
    printSeries(what + ", vs Qt's default font", series[0], series[2]);
    if (options.empty)
        printWinesShare(what, series[0], series[1], series[3]);
}

// What an empty program's start and memory come to (Wine's own share of
// every start), and what the two windows take beyond it.
void printWinesShare(const std::string& what, const Series& program, const Series& reference, const Series& empty)
{
    std::printf("an empty Windows program, %s: start %.3f ms, peak resident memory %.3f MB\n", what.c_str(),
                median(empty.milliseconds), median(empty.megabytes));
    const double programBeyond = median(program.milliseconds) - median(empty.milliseconds);
    const double referenceBeyond = median(reference.milliseconds) - median(empty.milliseconds);
    printRow("  start beyond the empty program's", programBeyond, referenceBeyond);
    printRow("  memory beyond the empty program's", median(program.megabytes) - median(empty.megabytes),
             median(reference.megabytes) - median(empty.megabytes), "MB");
}

Options optionsFrom(int argc, char* argv[])
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    Options options;
    options.wine = !arguments.empty() && arguments.front() == "--wine";
    options.probe = probeCommand(arguments);
    options.referenceProbe = options.probe;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool valueFollows = i + 1 < arguments.size();
        if (argument == "--cold")
            options.cold = true;
        else if (argument == "--empty" && valueFollows)
            options.empty = arguments[++i];
        else if (argument == "--reference" && valueFollows)
            options.referenceProbe.back() = arguments[++i];
        else
            options.runs = std::atoi(argument.c_str());
    }
    return options;
}

} // namespace

int main(int argc, char* argv[])
{
    const Options options = optionsFrom(argc, argv);
    if (options.probe.empty() || options.runs < 1 || (options.empty && !options.wine)) {
        std::fprintf(stderr, "usage: %s PATH/TO/startup_probe [runs] | --wine PATH/TO/startup_probe.exe [runs] [--cold] "
                             "[--empty PATH/TO/empty_program.exe] [--reference PATH/TO/startup_probe.exe]\n",
                     argv[0]);
        return 2;
    }
    try {
        printHeader();
        if (options.wine) {
            measure(options, nullptr);
            return 0;
        }
        measure(options, "offscreen");
        if (std::getenv("DISPLAY"))
            measure(options, "xcb");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "bench_startup: %s\n", failure.what());
        return 1;
    }
}
