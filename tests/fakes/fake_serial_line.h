// A scripted serial port: a set of ports that exist, ports that refuse to open, operations that
// fail, and the state of the DTR and RTS lines with a log of every call.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/serial_line.h"

namespace vantorelle {

class FakeSerialLine : public SerialLine {
  public:
    std::vector<std::string> port_names() override { return present; }
    PortCheck check_port(const std::string& name) override;
    bool open(const std::string& name) override;
    void close() override;
    bool is_open() const override { return !open_name.empty(); }
    bool set_line_settings() override;
    bool clear_errors() override;
    bool set_dtr(bool on) override;
    bool set_rts(bool on) override;

    std::vector<std::string> present;  // as the system lists them
    std::set<std::string> busy;        // present but held by another program
    std::set<std::string> terminals;   // not listed, but terminal devices
    std::set<std::string> not_serial;  // paths that lead to something else
    bool fail_settings = false;
    bool fail_clear = false;
    bool fail_dtr = false;

    std::string open_name;  // empty while closed
    bool dtr = false;
    bool rts = false;
    bool line_set = false;  // the line settings were applied since the last open
    std::vector<std::string> calls;
};

}  // namespace vantorelle
