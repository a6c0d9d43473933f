// Runs a program as a child of the test with a time limit: its output and error text are collected,
// and the child is always reaped. A child that outlives the limit, or the test itself, is killed,
// so a hanging program fails its test instead of stalling the run or outliving it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace vantorelle {

struct ChildRun {
    int pid = -1;            // also the id of its process group
    bool started = false;    // the child process was created
    bool timed_out = false;  // killed at the time limit
    int status = -1;         // exit status, or -1 when it did not exit normally
    std::string out;         // what it wrote to standard output
    std::string err;         // what it wrote to standard error
};

// argv[0] is the program's path; standard input is empty.
ChildRun run_child(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

}  // namespace vantorelle
