// The serial line port on QSerialPort: the system's ports by device path (/dev/ttyUSB0, ...),
// opened exclusively for reading and writing, with the modem control lines set by hand. A name the
// system does not list is opened only when it is a terminal device.
#pragma once

#include <QSerialPort>

#include "platform/serial_line.h"

namespace vantorelle {

class QtSerialLine : public SerialLine {
  public:
    std::vector<std::string> port_names() override;
    PortCheck check_port(const std::string& name) override;
    bool open(const std::string& name) override;
    void close() override;
    bool is_open() const override { return port_.isOpen(); }
    bool set_line_settings() override;
    bool clear_errors() override;
    bool set_dtr(bool on) override;
    bool set_rts(bool on) override;

  private:
    QSerialPort port_;
};

}  // namespace vantorelle
