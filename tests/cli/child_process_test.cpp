// The bounded child runner the CLI tests start the program with: output collected, a hang killed at
// the limit together with what it started, and nothing left behind.
#include "child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace vantorelle {
namespace {

using namespace std::chrono_literals;

// True once no live process of the group is left. A killed process that was handed to another
// parent may linger as a zombie until that parent reaps it; it no longer runs, so it does not count.
bool group_gone(int pgid) {
    for (int i = 0; i < 200; ++i) {
        bool alive = false;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            if (!std::getline(stat, line)) continue;
            // pid (name) state ppid pgrp ...; the name may hold spaces, so read after the last ')'.
            std::istringstream rest(line.substr(line.rfind(')') + 1));
            char state = 0;
            int ppid = 0, group = 0;
            if (rest >> state >> ppid >> group && group == pgid && state != 'Z') alive = true;
        }
        if (!alive) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

bool no_children_left() {
    return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

TEST(ChildProcess, CollectsOutputErrorAndStatus) {
    const ChildRun r = run_child({"/bin/sh", "-c", "echo out; echo err >&2; read x; exit 3"}, 10s);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 3);  // standard input is empty, so the read does not wait
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(r.err, "err\n");
    EXPECT_TRUE(no_children_left());
}

TEST(ChildProcess, AHangIsKilledAtTheLimitWithWhatItStarted) {
    const auto start = std::chrono::steady_clock::now();
    // A shell that starts a second process and then hangs itself, its output still open.
    const ChildRun r = run_child({"/bin/sh", "-c", "echo started; sleep 60 & while :; do :; done"}, 300ms);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "started\n");
    EXPECT_LT(took, 5s);
    EXPECT_TRUE(no_children_left());
    EXPECT_TRUE(group_gone(r.pid));
}

TEST(ChildProcess, AProgramThatClosesItsOutputAndStaysIsStillBounded) {
    const ChildRun r = run_child({"/bin/sh", "-c", "exec >&- 2>&-; sleep 60"}, 300ms);
    EXPECT_TRUE(r.timed_out);
    EXPECT_TRUE(no_children_left());
    EXPECT_TRUE(group_gone(r.pid));
}

TEST(ChildProcess, AMissingProgramFailsLikeTheShellDoes) {
    const ChildRun r = run_child({"/nonexistent/program"}, 10s);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 127);
    EXPECT_TRUE(no_children_left());
}

}  // namespace
}  // namespace vantorelle
