#include "qt/qt_serial_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QSerialPortInfo>
#include <algorithm>

#include "qt/terminal_device.h"

namespace vantorelle {
namespace {

// Both control lines low; a device without them (a pseudo-terminal) has nothing to drop.
void drop_lines(int fd) {
    int bits = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &bits);
}

}  // namespace

std::vector<std::string> QtSerialLine::port_names() {
    std::vector<std::string> names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names.push_back(info.systemLocation().toStdString());
    std::sort(names.begin(), names.end());
    return names;
}

PortCheck QtSerialLine::check_port(const std::string& name) {
    const std::vector<std::string> listed = port_names();
    if (std::find(listed.begin(), listed.end(), name) != listed.end()) return PortCheck::Serial;
    return terminal_device_check(name);
}

bool QtSerialLine::open(const std::string& name) {
    // The listed ports are terminal devices too, so one test covers both without listing them again.
    if (fd_ >= 0 || terminal_device_check(name) != PortCheck::Serial) return false;
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    drop_lines(fd);  // first of all
    // Not shared: no second open of the terminal, and no other program that locks it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void QtSerialLine::close() {
    if (fd_ < 0) return;
    drop_lines(fd_);
    // Left at 0 baud, the next open of the port does not raise the lines.
    termios t{};
    if (::tcgetattr(fd_, &t) == 0) {
        t.c_cflag |= HUPCL;
        ::cfsetospeed(&t, B0);
        ::cfsetispeed(&t, B0);
        ::tcsetattr(fd_, TCSANOW, &t);
    }
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
}

bool QtSerialLine::set_line_settings() {
    if (fd_ < 0) return false;
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return false;
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD | HUPCL;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    ::cfsetospeed(&t, B1200);
    ::cfsetispeed(&t, B1200);
    const bool ok = ::tcsetattr(fd_, TCSANOW, &t) == 0;
    // Leaving 0 baud raises both lines in the driver: down again until push-to-talk asks.
    drop_lines(fd_);
    return ok;
}

bool QtSerialLine::clear_errors() {
    if (fd_ < 0) return false;
    return ::tcflush(fd_, TCIOFLUSH) == 0;
}

bool QtSerialLine::set_line(int bit, bool on) {
    if (fd_ < 0) return false;
    return ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

bool QtSerialLine::set_dtr(bool on) { return set_line(TIOCM_DTR, on); }

bool QtSerialLine::set_rts(bool on) { return set_line(TIOCM_RTS, on); }

}  // namespace vantorelle
