// The desktop session kept across starts: the open channels with their mode, frequencies, squelch
// and AFC, which one is current, and the window's place. Stored in the settings group "Desktop";
// "RestoreSession" (on unless set to 0) lets the operator turn it off.
#pragma once

#include <optional>

namespace vantorelle {

class SettingsStore;
struct Station;

struct SessionWindow {
    int x = 0, y = 0, width = 0, height = 0;  // pixels, the window's frame on the desktop
};

bool session_enabled(const SettingsStore& store);
// Written at close, while the channels still exist.
void session_save(const Station& station, const SessionWindow& window, SettingsStore& store);
// Reopens the stored channels after start-up (channel 0 exists); values out of range are skipped.
void session_restore_channels(Station& station, const SettingsStore& store);
std::optional<SessionWindow> session_stored_window(const SettingsStore& store);

}  // namespace vantorelle
