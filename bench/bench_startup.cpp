// From process start to the window's first paint, and the peak resident
// memory by then: the program's window against a bare window with the same
// widgets, on Qt's offscreen platform and, when DISPLAY is set, on X.
//   bench_startup PATH/TO/startup_probe [runs]
#include "Measure.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>

extern char** environ;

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
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    char* argv[] = {const_cast<char*>(probe.c_str()), const_cast<char*>(kind), nullptr};
    pid_t child = 0;
    const long long start = monotonicNs();
    if (posix_spawn(&child, probe.c_str(), &actions, nullptr, argv, environ) != 0)
        throw std::runtime_error("cannot start " + probe);
    close(pipeEnds[1]);
    std::string output;
    char buffer[256];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);

    long long painted = 0;
    long peakKb = 0;
    if (std::sscanf(output.c_str(), "painted_ns=%lld peak_kb=%ld", &painted, &peakKb) != 2)
        throw std::runtime_error("the probe printed: " + output);
    return {static_cast<double>(painted - start) / 1e6, static_cast<double>(peakKb) / 1024};
}

void measure(const std::string& probe, const char* platform, int runs)
{
    setenv("QT_QPA_PLATFORM", platform, 1);
    runProbe(probe, "program"); // warm the file cache
    runProbe(probe, "reference");
    std::vector<double> programMs, referenceMs, programMb, referenceMb;
    for (int i = 0; i < runs; ++i) {
        const Sample program = runProbe(probe, "program");
        const Sample reference = runProbe(probe, "reference");
        programMs.push_back(program.startupMs);
        referenceMs.push_back(reference.startupMs);
        programMb.push_back(program.peakMb);
        referenceMb.push_back(reference.peakMb);
    }
    const std::string startup = std::string("start to first paint, ") + platform;
    const std::string memory = std::string("peak resident memory, ") + platform;
    printRow(startup.c_str(), median(programMs), median(referenceMs));
    printRow(memory.c_str(), median(programMb), median(referenceMb), "MB");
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
