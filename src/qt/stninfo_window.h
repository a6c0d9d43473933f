// The station information dialog on screen: the core's description rendered; OK hands the five edits
// to the station's record.
#pragma once

class QWidget;

namespace vantorelle {

struct Station;

// Runs the dialog modally; true when it closed with OK.
bool run_stninfo_dialog(Station& station, QWidget* owner);

}  // namespace vantorelle
