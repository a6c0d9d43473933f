// The QSO dialog on screen for the current channel's record: OK keeps the edits, Cancel drops them,
// "MobileLog2" hands the contact to the outside logger and clears the record when that worked.
#pragma once

class QWidget;

namespace vantorelle {

struct Station;

// Runs the dialog modally; true when it closed with OK or a hand-over. The logger is started through
// the station's launcher, or through QProcess when the station has none.
bool run_qso_dialog(Station& station, QWidget* owner);

}  // namespace vantorelle
