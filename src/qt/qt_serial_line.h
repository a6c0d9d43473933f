// The serial line port: the system's ports listed by QSerialPortInfo (device paths, /dev/ttyUSB0, ...),
// each opened exclusively for reading and writing through termios, with the modem control lines set
// by hand. A name the system does not list is opened only when it is a terminal device. DTR and RTS
// are kept low from the moment a port opens: the kernel raises them on open unless the line was left
// at 0 baud, so the port is left that way when it closes, and they are dropped again at once
// otherwise. A transmitter wired to them is never keyed by opening a port.
#pragma once

#include "platform/serial_line.h"

namespace vantorelle {

class QtSerialLine : public SerialLine {
  public:
    QtSerialLine() = default;
    QtSerialLine(const QtSerialLine&) = delete;
    QtSerialLine& operator=(const QtSerialLine&) = delete;
    ~QtSerialLine() override { close(); }

    std::vector<std::string> port_names() override;
    PortCheck check_port(const std::string& name) override;
    bool open(const std::string& name) override;
    void close() override;
    bool is_open() const override { return fd_ >= 0; }
    bool set_line_settings() override;
    bool clear_errors() override;
    bool set_dtr(bool on) override;
    bool set_rts(bool on) override;

  private:
    bool set_line(int bit, bool on);
    int fd_ = -1;
};

}  // namespace vantorelle
