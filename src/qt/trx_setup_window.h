// The transceiver setup dialog on screen: the core's description rendered, the form moved between
// the widgets and the core on every radio click, on "Test" and on OK.
#pragma once

class QWidget;

namespace vantorelle {

struct Station;

// Runs the dialog modally; true when it closed with OK.
bool run_trx_setup_dialog(Station& station, QWidget* owner);

}  // namespace vantorelle
