/*
 * Keeps a channel's traffic in a text file with stamped lines. receive_log_switch opens the file
 * and writes a start frame, receive_log_write adds text and receive_log_close writes the stop
 * frame. ReceiveLog carries prev_char and prev_dir from one write to the next; from them the
 * writer tells whether a line is still open and whether it belongs to the other direction.
 */
#include "tools/receive_log.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/notifier.h"
#include "platform/shell_events.h"
#include "tools/app_paths.h"
#include "tools/dial.h"

namespace vantorelle {
namespace {

constexpr char16_t kCr = u'\r';
constexpr char16_t kLf = u'\n';

bool is_line_end(char16_t c) {
    return c == kCr || c == kLf;
}

// Also forgets the ports and the path, so a caller that still needs them copies them first.
void close_file(ReceiveLog& log) {
    log.file.reset();
    log.open = false;
    log.ports = {};
    log.path.clear();
}

void tell(Notifier* notifier, const std::string& text) {
    if (notifier) notifier->message("Vantorelle", text, NoticeIcon::Error);
}

// The log line that frames a session ("started" or "stopped"); a failing write is of no consequence.
void write_frame(ReceiveLog& log, const char* what) {
    const std::string line =
        "\r\n--- Logging " + std::string(what) + " at " + receive_log_stamp(*log.ports.clock) + " UTC ---\r\n";
    log.file->write(line, nullptr);
}

}  // namespace

// Defined here because deleting the file needs the complete AppendFile, which the header only
// declares.
ReceiveLog::ReceiveLog() = default;
ReceiveLog::ReceiveLog(ReceiveLog&&) noexcept = default;
ReceiveLog& ReceiveLog::operator=(ReceiveLog&&) noexcept = default;
ReceiveLog::~ReceiveLog() = default;

std::string receive_log_stamp(const Clock& clock) {
    const DateTime t = clock.utc_now();
    char text[48];
    std::snprintf(text, sizeof text, "%02d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
    return text;
}

std::string receive_log_path(Files& files, int channel_index) {
    const std::optional<std::string> folder = documents_folder(files);
    if (!folder) return {};
    return *folder + "/Channel" + std::to_string(channel_index + 1) + ".log";
}

bool receive_log_switch(ReceiveLog& log, bool on, int channel_index, const LogPorts& ports) {
    if (!on) {
        receive_log_close(log);
        return true;
    }
    if (log.open) return true;
    // Starts as if a line had just ended, so the first text gets its stamp even after an earlier
    // session broke off in mid-line.
    log.prev_char = kLf;
    log.prev_dir = 0;
    if (!ports.files || !ports.clock) return false;
    const std::string path = receive_log_path(*ports.files, channel_index);
    if (path.empty()) {
        tell(ports.notifier, "Cannot start logging: there is no documents folder.");
        return false;
    }
    FileError error;
    std::unique_ptr<AppendFile> file = ports.files->open_append(path, &error);
    if (!file) {
        tell(ports.notifier, "Cannot start logging to " + path + ": " + error.reason + ".");
        return false;
    }
    log.file = std::move(file);
    log.ports = ports;
    log.path = path;
    log.open = true;
    write_frame(log, "started");
    return true;
}

void receive_log_write(ReceiveLog& log, std::u16string_view text, int direction, int32_t audio_freq) {
    if (!log.open || !log.file || text.empty()) return;
    const int dir = direction == 0 ? 0 : 1;
    // A carriage return and line feed pair ends one line.
    if (dir == log.prev_dir && log.prev_char == kCr && text.front() == kLf) {
        // Recording the line feed lets a second one count by itself: CR LF LF gives one line end,
        // then a stamped empty line.
        log.prev_char = kLf;
        return;
    }
    std::string out;
    const bool line_open = !is_line_end(log.prev_char);
    // Received "a" followed by sent "b" gives an RX line with a, a line end, then a stamped TX
    // line with b.
    if (line_open && dir != log.prev_dir) out += "\r\n";  // the other direction's line ends here
    if (!line_open || dir != log.prev_dir) {
        out += dir == 0 ? "RX" : "TX";
        out += " (" + receive_log_stamp(*log.ports.clock) + "Z";
        if (const int64_t rf = log.ports.dial ? dial_rf_hz(*log.ports.dial, audio_freq) : 0; rf > 0)
            out += " " + dial_format_khz(rf) + " kHz";
        out += "): ";
    }
    if (is_line_end(text.front())) {
        out += "\r\n";
    } else {
        for (char16_t c : text) out.push_back(static_cast<char>(c & 0xFF));
    }
    FileError error;
    const bool ok = log.file->write(out, &error);
    log.prev_char = text.back();
    log.prev_dir = dir;
    if (ok) return;
    const LogPorts ports = log.ports;
    const std::string path = log.path;
    // Closing comes before the two calls below, so the log already counts as off when they run.
    close_file(log);
    tell(ports.notifier, "Logging stopped: " + path + " cannot be written (" + error.reason + ").");
    if (ports.shell) ports.shell->channels_menu_changed();  // its Logging mark goes off
}

void receive_log_close(ReceiveLog& log) {
    // After a failed write the log is already shut, so no closing line is tried; a second call
    // changes nothing.
    if (log.open && log.file && log.ports.clock) write_frame(log, "stopped");
    close_file(log);
}

}  // namespace vantorelle
