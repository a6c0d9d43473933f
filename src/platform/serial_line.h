// A serial port for push-to-talk: exclusive open of a named port (/dev/ttyUSB0, ...), the line
// settings, clearing the error state, and the DTR and RTS lines. One port at a time is open.
#pragma once

#include <string>
#include <vector>

namespace vantorelle {

class SerialLine {
  public:
    virtual ~SerialLine() = default;
    // The names of the serial ports present on the system, in the order a list should show them.
    virtual std::vector<std::string> port_names() = 0;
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
