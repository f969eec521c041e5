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
    // All it prints until it closes its output; throws past `limit`.
    std::string readToEnd(std::chrono::milliseconds limit);

private:
    // Reads what is there into pending_; false once the output has ended.
    bool readMore(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = 0;
    int output_ = -1;
    std::string pending_;
};
