// The device information dialog on screen: the report built from what Qt tells about the system,
// screen and sound devices, "Close", and "Export to file" with its message box.
#pragma once

class QWidget;

namespace vantorelle {

struct DeviceFacts;
struct Station;

// What this desktop can tell: kernel version, processors, the primary screen, the sound devices and
// which of the standard formats each takes.
DeviceFacts qt_device_facts();

void run_device_info_dialog(Station& station, QWidget* owner);

}  // namespace vantorelle
