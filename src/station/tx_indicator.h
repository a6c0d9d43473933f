// The transmit indicator: 0 receiving, 1 transmitting, 2 stopping. It decides the command bar's
// button and the greying of the menus. Changes take effect only once capture has opened.
#pragma once

namespace vantorelle {

struct Station;

struct TxIndicator {
    int state = 0;        // ui_tx_state
    bool active = false;  // set by the first capture-open notification
};

void ui_set_tx_state(Station& station, int state);
// The capture-open notification: the first one only activates the indicator.
void ui_on_capture_open(Station& station);
// Stops indicator changes until capture opens again (a signalling burst outside a transmission).
void ui_deactivate_tx_state(Station& station);

}  // namespace vantorelle
