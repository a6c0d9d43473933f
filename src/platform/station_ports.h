// The ports a station runs on, as its host hands them over: one record of pointers, owned by the host.
#pragma once

namespace vantorelle {

class AudioDevice;
class Clock;
class Files;
class GlyphSource;
class HellRaster;
class Notifier;
class PaneHost;
class ProcessLauncher;
class Rig;
class SerialLine;
class SettingsStore;
class ShellEvents;
class Timer;

struct StationPorts {
    AudioDevice* audio = nullptr;
    Notifier* notifier = nullptr;
    SettingsStore* settings = nullptr;
    Timer* repeat_timer = nullptr;
    PaneHost* panes = nullptr;
    ShellEvents* shell = nullptr;  // may be absent: nothing is shown
    SerialLine* serial = nullptr;  // push-to-talk; may be absent: type 2 then keys nothing
    Files* files = nullptr;        // may be absent: no documents folder
    Clock* clock = nullptr;        // may be absent: logs cannot be stamped, so they stay off
    GlyphSource* glyphs = nullptr;  // may be absent: Feld Hell draws with its built-in face
    HellRaster* hell_raster = nullptr;  // may be absent: received Feld Hell columns are not shown
    ProcessLauncher* launcher = nullptr;  // may be absent: the outside logger cannot be started
    Rig* rig = nullptr;  // may be absent: the Hamlib type keys nothing and knows no dial frequency
};
// Every port must outlive the station that uses it.

}  // namespace vantorelle
