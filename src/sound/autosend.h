// AutoSend: another program drops "AutoSend.txt" into the documents folder and the next captured block
// makes channel 0 send its text. Input: the stored switch "AutoSend" and the file; output: the text in
// channel 0's transmit pane, ended by the clearing end marker, and a Send.
#pragma once

namespace vantorelle {

struct SndModem;

// Decides once whether AutoSend is on (a non-zero "AutoSend" value and a documents folder) and sets
// `autosend_path`; a file left from before is deleted unsent.
void autosend_setup(SndModem& snd);
// For every captured block: with channel 0 alone open and current, takes the file if it can have it
// exclusively, deletes it and starts the transmission. True when a Send was given: capture has been
// closed and the block must not be used.
bool autosend_check(SndModem& snd);

}  // namespace vantorelle
