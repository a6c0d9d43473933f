/*
 * Answers as a serial port would from sets of names and failure flags that the test fills in. The
 * operations log themselves before any check, so refused attempts appear in calls too. A non-empty
 * open_name is what counts as open, and the settings, error and modem line calls fail without it.
 */
#include "fakes/fake_serial_line.h"

#include <algorithm>

namespace vantorelle {

PortCheck FakeSerialLine::check_port(const std::string& name) {
    calls.push_back("check " + name);
    // This set wins even when the same name is also listed as present or as a terminal.
    if (not_serial.count(name)) return PortCheck::NotSerial;
    if (terminals.count(name) || std::find(present.begin(), present.end(), name) != present.end())
        return PortCheck::Serial;
    return PortCheck::Missing;
}

bool FakeSerialLine::open(const std::string& name) {
    calls.push_back("open " + name);
    const bool exists =
        terminals.count(name) || std::find(present.begin(), present.end(), name) != present.end();
    // One port can be open at a time. A busy port that is present still passes check_port as
    // Serial and is refused only here.
    if (is_open() || !exists || busy.count(name)) return false;
    open_name = name;
    line_set = false;
    return true;
}

void FakeSerialLine::close() {
    calls.push_back("close");
    open_name.clear();
    dtr = rts = false;  // closing a port drops its modem lines
}

bool FakeSerialLine::set_line_settings() {
    calls.push_back("settings");
    if (!is_open() || fail_settings) return false;
    line_set = true;
    return true;
}

bool FakeSerialLine::clear_errors() {
    calls.push_back("clear");
    return is_open() && !fail_clear;
}

bool FakeSerialLine::set_dtr(bool on) {
    calls.push_back(on ? "dtr on" : "dtr off");
    // On failure the line keeps its former state, even when it was being switched off.
    if (!is_open() || fail_dtr) return false;
    dtr = on;
    return true;
}

bool FakeSerialLine::set_rts(bool on) {
    calls.push_back(on ? "rts on" : "rts off");
    if (!is_open()) return false;
    rts = on;
    return true;
}

}  // namespace vantorelle
