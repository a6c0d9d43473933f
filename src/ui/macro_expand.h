// Running a macro: the expansion of its $-variables into a channel's transmit pane (also used for
// text files), which may start the transmission through the command handler. Input: the macro
// table, station info, QSO record, clock; output: text appended to the transmit pane, transmission
// starts and the repeat request.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace vantorelle {

struct Channel;
struct Station;

// Expands `text` into the channel's transmit pane; index is the macro's (0..11) or -1 for a file,
// which makes $autocq do nothing.
void macro_expand(Station& station, Channel& channel, std::u16string_view text, int index);
// Expands macro `index`'s text into the channel; nothing for an index out of range or no text.
void macro_run(Station& station, Channel& channel, int index);
// Reads a text file (tools/text_file.h) and expands it with index -1; false when it cannot be read.
// The operator is told why a file cannot be read, and when only its first piece was sent.
bool send_text_file(Station& station, Channel& channel, const std::string& path, ReadAccess access);

}  // namespace vantorelle
