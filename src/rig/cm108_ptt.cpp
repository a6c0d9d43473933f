/*
 * Keys a line through a device that stays open between writes; a failed open or write closes it,
 * which is what makes the next set() open it afresh.
 */
#include "rig/cm108_ptt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantorelle {

std::array<uint8_t, 5> cm108_report(bool on, int line) {
    // A line outside 1 to 8 counts as 3, whose bit is 1 << 2 = 4: "on" sends level 4 and "off"
    // level 0, both with mask 4.
    const uint8_t bit = static_cast<uint8_t>(1u << ((line >= 1 && line <= 8 ? line : 3) - 1));
    return {0, 0, static_cast<uint8_t>(on ? bit : 0), bit, 0};
}

Cm108Ptt::~Cm108Ptt() {
    if (on_) set(false, nullptr);
    close();
}

void Cm108Ptt::configure(const std::string& device, int line) {
    if (device != device_ || line != line_) {
        // Must run before the members change, because set() addresses the old device and line
        // through them.
        if (on_) set(false, nullptr);
        close();
    }
    device_ = device;
    line_ = line;
}

void Cm108Ptt::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool Cm108Ptt::set(bool on, std::string* problem) {
    auto fail = [&](const std::string& why) {
        if (problem) *problem = device_ + ": " + why;
        close();
        return false;
    };
    if (fd_ < 0) {
        fd_ = ::open(device_.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) return fail(std::strerror(errno));
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISCHR(st.st_mode)) return fail("is not a HID device");
    }
    const std::array<uint8_t, 5> report = cm108_report(on, line_);
    ssize_t n;
    do n = ::write(fd_, report.data(), report.size());
    while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(report.size())) return fail(n < 0 ? std::strerror(errno) : "short write");
    on_ = on;
    return true;
}

}  // namespace vantorelle
