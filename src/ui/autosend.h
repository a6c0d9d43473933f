// AutoSend: another program drops "AutoSend.txt" into the documents folder and the next captured block
// makes channel 0 send its text. Input: the stored switch "AutoSend" and the file; output: the text in
// channel 0's transmit pane, ended by the clearing end marker, and a Send.
// The file is first moved to a name of the program's own, so a file dropped while one is being read
// is never touched; it is deleted only once all of it was sent. A longer text than one piece of a
// text file goes out in pieces, one transmission each.
#pragma once

namespace vantorelle {

class CaptureTurn;
struct Station;

// Decides once whether AutoSend is on (a non-zero "AutoSend" value and a documents folder) and sets
// the station's `autosend_path`; a file left from before (dropped or taken) is deleted unsent.
void autosend_setup(Station& station);
// For every captured block: with channel 0 alone open and current, takes the file (unless another
// program holds it locked), puts its next piece in the transmit pane and starts the transmission. True
// when a Send was given: capture has been closed and the block must not be used.
bool autosend_check(Station& station);

// AutoSend as the station's turn with the captured blocks; a host sets it before station_init.
CaptureTurn& autosend_turn();

}  // namespace vantorelle
