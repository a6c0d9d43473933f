// AutoSend: another program drops "AutoSend.txt" into the documents folder and the next captured block
// makes channel 0 send its text. Input: the stored switch "AutoSend" and the file; output: the text in
// channel 0's transmit pane, ended by the clearing end marker, and a Send.
// The file is first moved to a name of the program's own, so a file dropped while one is being read
// is never touched; it is deleted only once all of it was sent. A longer text than one piece of a
// text file goes out in pieces, one transmission each.
#pragma once

#include <cstdint>
#include <string>

#include "tools/text_file.h"

namespace vantorelle {

struct SndModem;

struct AutoSendClaim {
    std::string path;  // where a taken file waits: "AutoSend-sending.txt" beside the drop file
    bool held = false;  // a taken file waits there
    uint64_t offset = 0;  // bytes of it already sent
    TextEncoding encoding = TextEncoding::Utf8;  // decided by its first piece
    bool told = false;  // the operator heard why a file cannot be sent; again only after a success
};

// Decides once whether AutoSend is on (a non-zero "AutoSend" value and a documents folder) and sets
// `autosend_path`; a file left from before (dropped or taken) is deleted unsent.
void autosend_setup(SndModem& snd);
// For every captured block: with channel 0 alone open and current, takes the file (unless another
// program holds it locked), puts its next piece in the transmit pane and starts the transmission. True
// when a Send was given: capture has been closed and the block must not be used.
bool autosend_check(SndModem& snd);

}  // namespace vantorelle
