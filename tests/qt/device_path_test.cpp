// Paths from the settings as the desktop program's adapters judge them on the real system: what may be
// opened as a serial port, and what may be started as the outside logger.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <string>

#include "qt/qt_process_launcher.h"
#include "qt/qt_serial_line.h"
#include "qt/terminal_device.h"

namespace vantorelle {
namespace {

// A pseudo-terminal pair: the slave side stands in for a serial adapter.
struct PseudoTerminal {
    PseudoTerminal() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) slave = ::ptsname(master);
    }
    ~PseudoTerminal() {
        if (master >= 0) ::close(master);
    }
    int master = -1;
    std::string slave;
};

std::string path_in(const QTemporaryDir& dir, const char* name) {
    return dir.filePath(QString::fromLatin1(name)).toStdString();
}

void write_file(const std::string& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, "#!/bin/sh\n", 10), 10);
    ::close(fd);
    ::chmod(path.c_str(), mode);
}

TEST(SerialPortPaths, OnlyTerminalDevicesAreSerialPorts) {
    PseudoTerminal pty;
    ASSERT_FALSE(pty.slave.empty());
    QTemporaryDir dir;
    const std::string link = path_in(dir, "ttyVirtual");
    ASSERT_EQ(::symlink(pty.slave.c_str(), link.c_str()), 0);
    const std::string file = path_in(dir, "plain");
    write_file(file, 0644);
    const std::string fifo = path_in(dir, "fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string to_null = path_in(dir, "null");
    ASSERT_EQ(::symlink("/dev/null", to_null.c_str()), 0);

    struct Case {
        std::string path;
        PortCheck expected;
    };
    const Case cases[] = {
        {pty.slave, PortCheck::Serial},
        {link, PortCheck::Serial},  // a link to a port, as /dev/serial/by-id/ holds them
        {"/dev/ttyUSB97", PortCheck::Missing},
        {path_in(dir, "gone/ttyUSB0"), PortCheck::Missing},
        {"/dev/null", PortCheck::NotSerial},
        {"/dev/full", PortCheck::NotSerial},
        {"/dev//null", PortCheck::NotSerial},
        {to_null, PortCheck::NotSerial},
        {"/dev/ptmx", PortCheck::NotSerial},
        {"/dev/console", PortCheck::NotSerial},
        {"/dev/pts", PortCheck::NotSerial},
        {file, PortCheck::NotSerial},
        {fifo, PortCheck::NotSerial},
        {"ttyS0", PortCheck::NotSerial},
    };
    QtSerialLine line;
    for (const Case& c : cases) {
        EXPECT_EQ(terminal_device_check(c.path), c.expected) << c.path;
        EXPECT_EQ(line.check_port(c.path), c.expected) << c.path;
    }
    // Whatever the standard streams are (a file, a pipe, the terminal, closed), they are no port.
    for (const char* stream : {"/dev/stdin", "/dev/stdout", "/dev/fd/0", "/dev/fd/2"})
        EXPECT_NE(line.check_port(stream), PortCheck::Serial) << stream;
    // The adapter itself opens nothing else.
    EXPECT_FALSE(line.open("/dev/null"));
    EXPECT_FALSE(line.open(file));
    ASSERT_TRUE(line.open(link));
    line.close();
}

// A port is let go at 0 baud (the kernel then leaves DTR and RTS low at its next open), held by one
// opener at a time, and set to 1200 baud 8N1 without flow control when push-to-talk asks.
TEST(SerialPort, IsExclusiveAndLeftAtZeroBaud) {
    PseudoTerminal pty;
    ASSERT_FALSE(pty.slave.empty());
    const int watcher = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY);  // keeps the terminal's settings alive
    ASSERT_GE(watcher, 0);
    QtSerialLine line, other;
    ASSERT_TRUE(line.open(pty.slave));
    EXPECT_FALSE(other.open(pty.slave)) << "the port is not shared";
    ASSERT_TRUE(line.set_line_settings());
    termios t{};
    ASSERT_EQ(::tcgetattr(watcher, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B1200));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    line.close();
    ASSERT_EQ(::tcgetattr(watcher, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B0));
    EXPECT_TRUE(other.open(pty.slave)) << "free again once closed";
    other.close();
    ::close(watcher);
}

// On its own terminal the program refuses the terminal by every name, so a stored /dev/stdin or
// /dev/fd/0 cannot set the line of the terminal it was started from.
TEST(SerialPortPathsDeathTest, TheProgramsOwnTerminalIsNoSerialPort) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            PseudoTerminal pty;
            if (pty.slave.empty()) std::_Exit(2);
            const int fd = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
            if (fd < 0 || ::dup2(fd, 0) < 0) std::_Exit(3);
            int refused = 0;
            for (const char* path : {pty.slave.c_str(), "/dev/stdin", "/dev/fd/0"})
                refused += terminal_device_check(path) == PortCheck::NotSerial ? 1 : 0;
            std::_Exit(refused == 3 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LoggerProgramPaths, OnlyRunnableRegularFilesArePrograms) {
    QTemporaryDir dir;
    const std::string program = path_in(dir, "logger");
    write_file(program, 0755);
    const std::string text = path_in(dir, "notes.txt");
    write_file(text, 0644);
    const std::string link = path_in(dir, "logger-link");
    ASSERT_EQ(::symlink(program.c_str(), link.c_str()), 0);
    const std::string dangling = path_in(dir, "dangling");
    ASSERT_EQ(::symlink(path_in(dir, "nothing").c_str(), dangling.c_str()), 0);
    ASSERT_EQ(::mkdir(path_in(dir, "folder").c_str(), 0755), 0);

    struct Case {
        std::string path;
        bool expected;
    };
    const Case cases[] = {
        {program, true},
        {link, true},
        {text, false},
        {dangling, false},
        {path_in(dir, "folder"), false},
        {path_in(dir, "missing"), false},
        {"/dev/null", false},
        {"", false},
    };
    QtProcessLauncher launcher;
    for (const Case& c : cases) EXPECT_EQ(launcher.is_program(c.path), c.expected) << c.path;
}

}  // namespace
}  // namespace vantorelle
