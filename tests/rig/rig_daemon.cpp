/*
 * Runs rigctld as a child process on a loopback port and questions it through rigctl, a separate
 * program. The port is chosen once at construction and kept, so a daemon that is stopped and
 * started again comes back at the same address. pid_ holds the state: positive while there is a
 * child to end, -1 otherwise. The destructor stops the daemon, so a failed test leaves none
 * behind.
 */
#include "rig/rig_daemon.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "cli/child_process.h"

namespace vantorelle {
namespace {

constexpr const char* kDaemon = "/usr/bin/rigctld";
constexpr const char* kClient = "/usr/bin/rigctl";

// Binds to port 0, which makes the kernel pick an unused port, then reads the number back. Returns
// 0 on failure, and start() refuses to run with that.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// A completed connection is the sign that the daemon is listening; it is closed at once without
// sending anything.
bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

RigDaemon::RigDaemon(bool keys) : port_(free_port()), keys_(keys) {}

RigDaemon::~RigDaemon() { stop(); }

bool RigDaemon::available() { return ::access(kDaemon, X_OK) == 0 && ::access(kClient, X_OK) == 0; }

bool RigDaemon::start() {
    // Starting a running daemon changes nothing and reports true; with no port it reports false.
    if (pid_ > 0 || port_ == 0) return pid_ > 0;
    const std::string port = std::to_string(port_);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setpgid(0, 0);
        // The dummy rig keys through its own command only when told so.
        if (keys_)
            ::execl(kDaemon, kDaemon, "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", port.c_str(),
                    static_cast<char*>(nullptr));
        else
            ::execl(kDaemon, kDaemon, "-m", "1", "-T", "127.0.0.1", "-t", port.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The parent cannot see whether the exec worked, so it tries the port every 20 ms. If the
    // program could not be run, the child exits with 127 and this loop runs out.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        if (accepts(port_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void RigDaemon::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);  // as a rig that is switched off: no goodbye
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string RigDaemon::ask(const std::string& commands) const {
    std::vector<std::string> argv = {kClient, "-m", "2", "-r", address()};
    std::istringstream words(commands);
    // Splits at white space, so "F 14070000" becomes two arguments; no shell is involved.
    for (std::string w; words >> w;) argv.push_back(w);
    const ChildRun run = run_child(argv, std::chrono::seconds(10));
    std::string out = run.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace vantorelle
