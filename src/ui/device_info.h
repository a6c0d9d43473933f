// The device information report: what the host tells about its system, display and sound devices,
// with the local and UTC time from the clock, as the lines of one text; and its export to
// "devinfo.txt" in the documents folder. Facts the host cannot give are left out of the report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/commands.h"  // kCmdDeviceExport: "Export to file"
#include "model/dialog_builder.h"

namespace vantorelle {

class Clock;
class Files;
class Notifier;

constexpr int kDeviceInfoEdit = 102;

struct DeviceSound {
    std::u16string name;
    std::optional<int> manufacturer, product, version;  // version: major in the high byte
    uint32_t formats = 0;  // 1 = 11.025 kHz mono 8-bit ... 2048 = 44.1 kHz stereo 16-bit
    uint32_t features =
        0;  // output only: 1 PITCH, 2 PLAYBACKRATE, 4 VOLUME, 8 LRVOLUME, 16 SYNC, 32 SAMPLEACCURATE
};

struct NamedValue {
    std::u16string name;  // "SM_CXSCREEN", "HORZRES", ...
    int64_t value = 0;
};

// What the host knows; every part is optional.
struct DeviceFacts {
    std::optional<int> os_major, os_minor, os_build;
    std::optional<std::u16string> os_description;  // szCSDVersion
    std::optional<int> page_size, processors;
    std::vector<NamedValue> metrics;       // SM_ names
    std::vector<NamedValue> capabilities;  // display capability labels; "TECHNOLOGY" adds its DT_ name
    std::vector<DeviceSound> inputs, outputs;
};

// Every line followed by "\r\n". Without a clock the two time sections are left out.
std::u16string device_info_report(const DeviceFacts& facts, const Clock* clock);

// The dialog with the report in its edit, "Close" (1) and "Export to file" (kCmdDeviceExport).
DialogBuilder device_info_description(const std::u16string& report);

// Replaces "<documents>/devinfo.txt" with the report, one byte per character; the full path, or
// nothing when the folder is unknown or the file cannot be written (`why` then says which).
std::optional<std::string> export_device_info(const std::u16string& report, Files& files,
                                              std::string* why = nullptr);
// The export with its message box: the path on success, the failure and its reason otherwise.
void device_info_export_and_tell(const std::u16string& report, Files& files, Notifier& notifier);

}  // namespace vantorelle
