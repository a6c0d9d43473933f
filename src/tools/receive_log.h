// A channel's log of everything it receives and sends: "Channel<n>.log" in the documents folder, each
// line opened with its direction and the UTC minute it began, one byte per character, flushed after
// every character. Input: the characters of the channel's paths; output: the file. Closed by default.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vantorelle {

class AppendFile;
class Clock;
class Files;

struct ReceiveLog {
    ReceiveLog();
    ReceiveLog(ReceiveLog&&) noexcept;
    ReceiveLog& operator=(ReceiveLog&&) noexcept;  // drops an open file without a closing line
    ~ReceiveLog();

    bool open = false;  // logging is on exactly while the file is open
    std::unique_ptr<AppendFile> file;
    Clock* clock = nullptr;      // stamps the lines while open
    char16_t prev_char = u'\n';  // last character of the text last written
    int prev_dir = 0;            // its direction: 0 received, 1 transmitted
};

// "Channel<channel_index + 1>.log" in the documents folder, or empty when there is none.
std::string receive_log_path(Files& files, int channel_index);

// On: opens (appends to) the channel's file and writes the opening line; false, and logging stays off,
// without files, clock, documents folder or an openable file. Already on: nothing. Off: writes the
// closing line and closes; already off: nothing. True except for the failures above.
bool receive_log_switch(ReceiveLog& log, bool on, int channel_index, Files* files, Clock* clock);

// One character's text (the character, or its control-code name); direction 0 received, 1
// transmitted. Does nothing while off; a failing write or flush closes the log without a closing line.
void receive_log_write(ReceiveLog& log, std::u16string_view text, int direction);

// The channel closes: the closing line, then the file is closed.
void receive_log_close(ReceiveLog& log);

// "YYYY-MM-DD hh:mm" of the current UTC time.
std::string receive_log_stamp(const Clock& clock);

}  // namespace vantorelle
