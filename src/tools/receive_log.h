// A channel's log of everything it receives and sends: "Channel<n>.log" in the documents folder, each
// line opened with its direction and the UTC minute it began, one byte per character, written through
// to the system with every character (the Files adapter syncs it to storage in the background).
// Input: the characters of the channel's paths; output: the file. Closed by default. A log that cannot
// be opened or written is told to the operator once, and the Channels menu is told to show it off.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vantorelle {

class AppendFile;
class Clock;
class Files;
class Notifier;
class ShellEvents;
struct DialFrequency;

// What a log needs from the host; any may be absent (no files or clock: logging stays off; no
// notifier or shell: failures are not shown).
struct LogPorts {
    Files* files = nullptr;
    Clock* clock = nullptr;
    Notifier* notifier = nullptr;
    ShellEvents* shell = nullptr;
    const DialFrequency* dial = nullptr;  // the rig's dial: when known, each line's stamp carries the RF
};

struct ReceiveLog {
    ReceiveLog();
    ReceiveLog(ReceiveLog&&) noexcept;
    ReceiveLog& operator=(ReceiveLog&&) noexcept;  // drops an open file without a closing line
    ~ReceiveLog();

    bool open = false;  // logging is on exactly while the file is open
    std::unique_ptr<AppendFile> file;
    LogPorts ports;              // while open: the clock stamps the lines, failures are told
    std::string path;            // while open: the file, for the operator's message
    char16_t prev_char = u'\n';  // last character of the text last written
    int prev_dir = 0;            // its direction: 0 received, 1 transmitted
};

// "Channel<channel_index + 1>.log" in the documents folder, or empty when there is none.
std::string receive_log_path(Files& files, int channel_index);

// On: opens (appends to) the channel's file and writes the opening line; false, and logging stays off,
// without files, clock, documents folder or an openable file (a regular file, not a link): the last
// two are told. Already on: nothing. Off: writes the closing line and closes; already off: nothing.
// True except for the failures above.
bool receive_log_switch(ReceiveLog& log, bool on, int channel_index, const LogPorts& ports);

// One character's text (the character, or its control-code name); direction 0 received, 1
// transmitted, at the channel's audio frequency for that direction (1/16 Hz). Does nothing while
// off; a failing write closes the log without a closing line and is told.
void receive_log_write(ReceiveLog& log, std::u16string_view text, int direction, int32_t audio_freq = 0);

// The channel closes: the closing line, then the file is closed.
void receive_log_close(ReceiveLog& log);

// "YYYY-MM-DD hh:mm" of the current UTC time.
std::string receive_log_stamp(const Clock& clock);

}  // namespace vantorelle
