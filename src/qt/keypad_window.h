// The transceiver keypad on screen: the core's description rendered, laid out by the keypad's own
// rule on every resize, each button applied to the entry through the core.
#pragma once

class QWidget;

namespace vantorelle {

struct Station;

// Runs the keypad modally until "Close" or Enter.
void run_keypad_dialog(Station& station, QWidget* owner);

}  // namespace vantorelle
