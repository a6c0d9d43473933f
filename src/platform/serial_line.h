// A serial port for push-to-talk: exclusive open of a named port (/dev/ttyUSB0, ...), the line
// settings, clearing the error state, and the DTR and RTS lines. One port at a time is open.
#pragma once

#include <string>
#include <vector>

namespace vantorelle {

enum class PortCheck {
    Serial,     // may be opened
    Missing,    // nothing there (a serial adapter that is not plugged in)
    NotSerial,  // something that is not a serial port: never opened
};

class SerialLine {
  public:
    virtual ~SerialLine() = default;
    // The names of the serial ports present on the system, in the order a list should show them.
    virtual std::vector<std::string> port_names() = 0;
    // Whether a stored name may be opened as a port: one the system lists, or a path to a terminal
    // device (a serial line or a pseudo-terminal, not a console and not this program's own terminal).
    // Nothing is opened to find out.
    virtual PortCheck check_port(const std::string& name) = 0;
    // Opens the port for reading and writing, not shared with anyone; false when it will not open.
    virtual bool open(const std::string& name) = 0;
    virtual void close() = 0;
    virtual bool is_open() const = 0;
    // 1200 baud, 8 data bits, no parity, one stop bit, no flow control of any kind.
    virtual bool set_line_settings() = 0;
    virtual bool clear_errors() = 0;
    virtual bool set_dtr(bool on) = 0;
    virtual bool set_rts(bool on) = 0;
};

}  // namespace vantorelle
