// What a path names as a serial port: a terminal device (a serial line or a pseudo-terminal slave),
// nothing at all, or anything else. Consoles, /dev/tty and the terminal this program itself runs on are
// "anything else": opening them for push-to-talk would take over a terminal. Nothing is opened.
#pragma once

#include <string>

#include "platform/serial_line.h"

namespace vantorelle {

PortCheck terminal_device_check(const std::string& path);

}  // namespace vantorelle
