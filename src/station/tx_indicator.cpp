/*
 * Tracks the transmit state and tells the shell of it only while the indicator is active; a
 * capture opening while it is inactive just activates it, and later openings report 0.
 */
#include "station/tx_indicator.h"

#include "platform/shell_events.h"
#include "station/station.h"

namespace vantorelle {

void ui_set_tx_state(Station& station, int state) {
    if (!station.indicator.active) return;
    station.indicator.state = state;
    if (station.ports.shell) station.ports.shell->tx_state_changed(state);
}

void ui_on_capture_open(Station& station) {
    if (!station.indicator.active) {
        station.indicator.active = true;
        return;
    }
    ui_set_tx_state(station, 0);
}

void ui_deactivate_tx_state(Station& station) { station.indicator.active = false; }

}  // namespace vantorelle
