#pragma once

// The benchmarks' probe processes, whose standard output the benchmark reads.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// A probe process with its standard output on a pipe to this one. It ends
// with this object: asked to stop (SIGTERM) if still running, then reaped.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // What it prints up to the next line end (not included); throws when no
    // line ends within `limit`, or its output ends first.
    std::string readLine(std::chrono::milliseconds limit);
    // Waits until it has ended, whoever else holds its output open (under
    // Wine, the services that its start started); throws past `limit`.
    void waitForEnd(std::chrono::milliseconds limit);

private:
    // Reads what is there into pending_; false once the output has ended.
    bool readMore(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = 0;
    bool ended_ = false;
    int output_ = -1;
    std::string pending_;
};

// The command that starts a probe, taken from the front of a benchmark's
// arguments (and removed from them): the probe's path, or with --wine before
// it, the Windows build's probe under Wine. Empty when no probe is named.
std::vector<std::string> probeCommand(std::vector<std::string>& arguments);

// `command` with `arguments` after it.
std::vector<std::string> with(std::vector<std::string> command, const std::vector<std::string>& arguments);
