#include "qt/qt_serial_line.h"

#include <QSerialPortInfo>
#include <algorithm>

#include "qt/terminal_device.h"

namespace vantorelle {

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
    if (port_.isOpen() || terminal_device_check(name) != PortCheck::Serial) return false;
    port_.setPortName(QString::fromStdString(name));
    // QSerialPort takes the port exclusively (a lock file and TIOCEXCL).
    return port_.open(QIODevice::ReadWrite);
}

void QtSerialLine::close() {
    if (port_.isOpen()) port_.close();
}

bool QtSerialLine::set_line_settings() {
    if (!port_.isOpen()) return false;
    bool ok = port_.setBaudRate(QSerialPort::Baud1200);
    ok = port_.setDataBits(QSerialPort::Data8) && ok;
    ok = port_.setParity(QSerialPort::NoParity) && ok;
    ok = port_.setStopBits(QSerialPort::OneStop) && ok;
    ok = port_.setFlowControl(QSerialPort::NoFlowControl) && ok;
    return ok;
}

bool QtSerialLine::clear_errors() {
    if (!port_.isOpen()) return false;
    port_.clearError();
    return true;
}

bool QtSerialLine::set_dtr(bool on) {
    return port_.isOpen() && port_.setDataTerminalReady(on);
}

bool QtSerialLine::set_rts(bool on) {
    return port_.isOpen() && port_.setRequestToSend(on);
}

}  // namespace vantorelle
