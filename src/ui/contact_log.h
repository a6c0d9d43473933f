// Logging a contact from the QSO dialog: the record takes the edits and the rig's RF frequency, goes to
// the outside logger when one is set up, and is appended to the ADIF log in the documents folder.
// Input: the station (clock, files, settings, station information, the dial), the channel and the
// edits. Output: the hand-over file, the ADIF record, notices.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tools/adif.h"
#include "tools/qso.h"

namespace vantorelle {

struct Channel;
struct Station;
class ProcessLauncher;

// The RF frequency the channel works on now (its receive frequency on the rig's dial), or 0.
int64_t contact_rf_hz(const Station& station, const Channel& channel);
// The contact as the ADIF log takes it, stamped with `utc`.
AdifContact contact_from_qso(const Station& station, const Channel& channel, const DateTime& utc);
// The QSO dialog's hand-over. True (the dialog closes, the record is cleared) when the contact was
// handed to the outside logger or, with none set up, written to the ADIF log; false keeps the dialog
// open with the edits. An ADIF log that cannot be written is told.
bool contact_log(Station& station, Channel& channel, const std::array<std::u16string, kQsoFields>& edits,
                 ProcessLauncher& launcher);

}  // namespace vantorelle
