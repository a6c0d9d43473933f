// Where the features built apart from the shell plug into the command handler: macros, the QSO panel,
// station information, sound history and replay, transceiver setup and keypad, the device report,
// receive logging, sending a file, and the CW modem's re-configuration. Until a feature is built its
// command goes to the host, which may have a stand-in, and otherwise does nothing.
#pragma once

namespace vantorelle {

struct Channel;
struct Station;

// True when the command belongs to one of these features (it was handled, or deliberately ignored).
bool ui_feature_command(Station& station, int command);
// Runs macro `macro` (0..11) on the current channel (the repeat timer and the Macros menu).
void ui_run_macro(Station& station, int macro);
// The CW receive filter settings changed (bandwidth, length, maximum speed).
void ui_cw_reconfigure(Channel& channel);
// The CW transmit speed changed.
void ui_cw_speed_update(Channel& channel);
// The history slider closed: the ring is set up again for the new length.
void ui_history_setup(Station& station, bool enabled, int seconds);

}  // namespace vantorelle
