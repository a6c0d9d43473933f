#include "qt/terminal_device.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vantorelle {
namespace {

constexpr unsigned kVirtualConsoleMajor = 4;  // minors 0..63; 64 and up are the ttyS lines
constexpr unsigned kVirtualConsoleMinors = 64;
constexpr unsigned kTtyAuxMajor = 5;  // /dev/tty, /dev/console, /dev/ptmx
constexpr unsigned kPtySlaveFirstMajor = 136;
constexpr unsigned kPtySlaveLastMajor = 143;

// The kernel files every terminal driver's devices under the "tty" class.
bool in_tty_class(dev_t device) {
    const std::string link =
        "/sys/dev/char/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)) + "/subsystem";
    std::array<char, PATH_MAX> resolved{};
    if (!::realpath(link.c_str(), resolved.data())) return false;
    const std::string path(resolved.data());
    const std::string tail = "/tty";
    return path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
}

// The terminal on one of the standard streams, or the controlling terminal of the process.
bool is_own_terminal(dev_t device) {
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device) return true;
    }
    std::ifstream stat_file("/proc/self/stat");
    std::string line;
    if (!std::getline(stat_file, line)) return false;
    // Field 7 (tty_nr) follows the command name, which is in parentheses and may hold spaces.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    long long ppid = 0, pgrp = 0, session = 0, tty = 0;
    if (!(rest >> state >> ppid >> pgrp >> session >> tty) || tty == 0) return false;
    const auto nr = static_cast<unsigned long long>(tty);
    const unsigned tty_major = static_cast<unsigned>((nr >> 8) & 0xFFF);
    const unsigned tty_minor = static_cast<unsigned>((nr & 0xFF) | ((nr >> 12) & 0xFFF00));
    return makedev(tty_major, tty_minor) == device;
}

}  // namespace

PortCheck terminal_device_check(const std::string& path) {
    struct stat st {};
    if (path.empty() || path.front() != '/') return PortCheck::NotSerial;
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PortCheck::Missing : PortCheck::NotSerial;
    if (!S_ISCHR(st.st_mode)) return PortCheck::NotSerial;
    const unsigned device_major = major(st.st_rdev);
    if (device_major == kTtyAuxMajor) return PortCheck::NotSerial;
    if (device_major == kVirtualConsoleMajor && minor(st.st_rdev) < kVirtualConsoleMinors)
        return PortCheck::NotSerial;
    if (is_own_terminal(st.st_rdev)) return PortCheck::NotSerial;
    // Pseudo-terminal slaves have no class entry; they carry virtual serial ports.
    if (device_major >= kPtySlaveFirstMajor && device_major <= kPtySlaveLastMajor) return PortCheck::Serial;
    return in_tty_class(st.st_rdev) ? PortCheck::Serial : PortCheck::NotSerial;
}

}  // namespace vantorelle
