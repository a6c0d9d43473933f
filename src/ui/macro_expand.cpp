/*
 * Scans macro or file text for $-keywords, writes their values into a channel's transmit pane and
 * carries out the actions some of them stand for. macro_run and send_text_file both go through
 * macro_expand, which makes one Expansion per call. Inside it, run walks the text, keyword_at
 * finds where a keyword ends, apply acts on it, and put and flush gather the output and hand it
 * on. A start asked for by $tx or $autocq waits until all text is in the pane, while $txtoggle and
 * $clearrx act in the middle of the scan.
 */
#include "ui/macro_expand.h"

#include <array>
#include <cstdio>
#include <string>

#include "api/text_codec.h"
#include "channel/channel.h"
#include "model/commands.h"
#include "platform/clock.h"
#include "platform/notifier.h"
#include "sound/sound.h"
#include "station/station.h"
#include "tools/dial.h"
#include "tools/macros.h"
#include "tools/qso_record.h"
#include "tools/stninfo.h"
#include "tools/text_file.h"
#include "ui/command_handler.h"

namespace vantorelle {
namespace {

// A long file therefore reaches the pane in several pieces.
constexpr std::size_t kFlushAbove = 16384;  // output characters held before they go to the pane
constexpr int kDefaultRepeatSeconds = 5;
constexpr int kMaxRepeatSeconds = 24 * 3600;  // keeps seconds x 1000 inside an int
constexpr const char16_t* kVersionBanner = u"Vantorelle 1,0,10 - multimode HF teletype terminal";

bool in_range(int index) {
    return index >= 0 && index < kMacroCount;
}

// ASCII only; the first other character ends a keyword written without brackets, so "$mycall,"
// reads as mycall and the comma stays text.
bool is_alnum(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Folds ASCII letters only, which is enough because the keywords are ASCII.
std::u16string lower(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return out;
}

// Leading decimal digits after optional blanks; 0 when there are none.
long long leading_number(std::u16string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
    long long value = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        value = value * 10 + (s[i] - u'0');
        // Holding the value one above the limit keeps a long run of digits from overflowing and
        // still lets the caller see that it is too large.
        if (value > kMaxRepeatSeconds) value = kMaxRepeatSeconds + 1;
    }
    return negative ? -value : value;
}

// Holds references to the station and channel, so it must not outlive the call. The state carried
// across the scan is the pending output, the last character put and the request to start.
class Expansion {
  public:
    Expansion(Station& station, Channel& channel, int index)
        : station_(station), channel_(channel), index_(index) {}

    void run(std::u16string_view text) {
        const std::u16string copy(text);  // the expansion may act on the panes while it reads
        std::size_t i = 0;
        while (i < copy.size()) {
            if (copy[i] != u'$') {
                put(copy[i++]);
                continue;
            }
            // keyword_at returns a position after the $ in every case, so the loop always moves
            // on.
            i = keyword_at(copy, i);
        }
        // The last piece must be in the pane before the send command is issued.
        flush();
        if (start_) ui_on_command(station_, kCmdMacroSend);
    }

  private:
    // Handles the $ at position i; returns where scanning resumes.
    std::size_t keyword_at(const std::u16string& s, std::size_t i) {
        // A keyword that has a line to itself takes the line end with it, so "$tx", a line break
        // and "CQ" leave just "CQ". With other text after it, or when it does not begin the line,
        // blanks and line break are kept.
        const bool line_start = i == 0 || s[i - 1] == u'\r' || s[i - 1] == u'\n';
        std::size_t j = i + 1;
        std::u16string_view keyword;
        bool comment = false;
        std::size_t end = j;
        if (j < s.size() && (s[j] == u'(' || s[j] == u'{')) {
            const char16_t close = s[j] == u'(' ? u')' : u'}';
            const std::size_t k = s.find(close, j + 1);
            if (k == std::u16string::npos) return j;  // the $ is dropped, the bracket is text
            // Round brackets hold a comment, which is skipped without being applied; braces hold a
            // keyword.
            comment = s[j] == u'(';
            keyword = std::u16string_view(s).substr(j + 1, k - j - 1);
            end = k + 1;
        } else {
            while (end < s.size() && is_alnum(s[end])) ++end;
            // May be empty, as for a $ before a space: the $ then vanishes. In "$$" the second one
            // is scanned as a new keyword, so a literal dollar has to be written "${$}".
            keyword = std::u16string_view(s).substr(j, end - j);
        }
        if (line_start) {
            std::size_t k = end;
            while (k < s.size() && (s[k] == u' ' || s[k] == u'\t')) ++k;
            if (k == s.size()) {
                end = k;
            } else if (s[k] == u'\r') {
                end = (k + 1 < s.size() && s[k + 1] == u'\n') ? k + 2 : k + 1;
            } else if (s[k] == u'\n') {
                end = k + 1;
            }
        }
        if (!comment) apply(keyword);
        return end;
    }

    // Matching ignores case, and an unknown keyword produces nothing.
    void apply(std::u16string_view keyword) {
        std::u16string_view argument;
        // Only $autocq reads the argument, and it needs braces: "${autocq:10}" repeats after 10
        // seconds, while "$autocq:10" uses the default and leaves ":10" as text.
        if (const std::size_t colon = keyword.find(u':'); colon != std::u16string_view::npos) {
            argument = keyword.substr(colon + 1);
            keyword = keyword.substr(0, colon);
        }
        const std::u16string k = lower(keyword);
        if (k.empty()) return;
        if (k == u"$") {
            put(u'$');
        } else if (k == u"ver") {
            put(kVersionBanner);
        } else if (k == u"tx") {
            start_ = true;
        } else if (k == u"rx") {
            // The marker travels in the text, so it keeps its place after what was written before
            // it.
            put(kEndMarkerKeep);
        } else if (k == u"txtoggle") {
            if (channel_.stop_request) return;
            if (channel_is_transmitting(&channel_))
                put(kEndMarkerKeep);
            else
                ui_on_command(station_, kCmdMacroSend);
        } else if (k == u"rxandclear") {
            put(kEndMarkerClear);
        } else if (k == u"clearrx") {
            channel_clear_rx(channel_);
        } else if (k == u"mycall" || k == u"myname" || k == u"myqth" || k == u"myloc" || k == u"myemail") {
            // The position in this list is the field number given to stninfo_field.
            static constexpr std::array<const char16_t*, 5> kNames = {u"mycall", u"myname", u"myqth",
                                                                      u"myloc", u"myemail"};
            for (int f = 0; f < 5; ++f)
                if (k == kNames[static_cast<std::size_t>(f)]) put(stninfo_field(station_.stninfo, f));
        } else if (k == u"time" || k == u"utctime" || k == u"date" || k == u"utcdate") {
            // Without a clock these keywords expand to nothing.
            if (!station_.ports.clock) return;
            const bool utc = k[0] == u'u';
            const DateTime t = utc ? station_.ports.clock->utc_now() : station_.ports.clock->local_now();
            // Large enough for three ints of any value with their separators.
            char buffer[48];
            if (k.ends_with(u"time"))
                std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", t.hour, t.minute, t.second);
            else
                std::snprintf(buffer, sizeof buffer, "%02d.%02d.%02d", t.day, t.month, t.year);
            put(latin1_to_utf16(buffer));
        } else if (k == u"autocq") {
            // Text from a file neither arms the repeat nor starts transmitting here.
            if (index_ < 0) return;
            long long seconds = leading_number(argument);
            // Zero, negative or absurd delays would never repeat or overflow: the default then.
            if (seconds <= 0 || seconds > kMaxRepeatSeconds) seconds = kDefaultRepeatSeconds;
            start_ = true;
            sound_arm_repeat(station_.sound, static_cast<int>(seconds * 1000), index_);
        } else {
            // The position is the index into qso.fields; the blank at 3 keeps the later ones
            // aligned.
            static constexpr std::array<const char16_t*, 8> kQso = {u"call", u"name",  u"qth",   u"",
                                                                    u"band", u"txrst", u"rxrst", u"notes"};
            for (std::size_t f = 0; f < kQso.size(); ++f)
                if (f != 3 && k == kQso[f]) put(channel_.qso.fields[f]);
            // With the band field empty, the band the rig is tuned to; $freq the RF frequency in kHz.
            const int64_t rf = dial_rf_hz(station_.trx.dial, channel_.tx_freq);
            if (k == u"band" && channel_.qso.fields[4].empty()) put(latin1_to_utf16(dial_band(rf)));
            if (k == u"freq") put(latin1_to_utf16(dial_format_khz(rf)));
        }
    }

    void put(std::u16string_view text) {
        for (char16_t c : text) put(c);
    }

    // Turns "\r\n", a lone "\r" and a lone "\n" each into one "\r\n". The comparison uses the last
    // input character, so it still works when a flush falls between the two halves.
    void put(char16_t c) {
        const char16_t previous = last_;
        last_ = c;
        if (c == u'\n' && previous == u'\r') return;
        if (c == u'\r' || c == u'\n') {
            out_ += u"\r\n";
        } else {
            out_.push_back(c);
        }
        if (out_.size() > kFlushAbove) flush();
    }

    void flush() {
        if (!out_.empty()) channel_append_tx_text(channel_, out_);
        out_.clear();
    }

    Station& station_;
    Channel& channel_;
    // Macro number handed to the repeat timer, or -1 for a file.
    int index_;
    bool start_ = false;
    char16_t last_ = 0;
    std::u16string out_;
};

}  // namespace

void macro_expand(Station& station, Channel& channel, std::u16string_view text, int index) {
    Expansion(station, channel, index).run(text);
}

void macro_run(Station& station, Channel& channel, int index) {
    if (!in_range(index)) return;
    const Macro& m = station.macros.table[static_cast<std::size_t>(index)];
    if (!m.text) return;
    const std::u16string text = *m.text;  // the expansion may rebuild menus while it runs
    macro_expand(station, channel, text, index);
}

// Keywords in the file act as they do in a macro. Without file access it returns false with no
// message; a file cut at the limit is still expanded, counts as success and brings a warning
// afterwards.
bool send_text_file(Station& station, Channel& channel, const std::string& path, ReadAccess access) {
    if (!station.ports.files) return false;
    FileError error;
    const std::optional<TextFile> file = text_file_read(*station.ports.files, path, access, &error);
    Notifier* notifier = station.ports.notifier;
    if (!file) {
        if (notifier) notifier->message("Vantorelle", "Cannot send " + path + ": " + error.reason + ".", NoticeIcon::Error);
        return false;
    }
    macro_expand(station, channel, file->text, -1);
    if (!file->complete && notifier)
        notifier->message("Vantorelle",
                          path + " holds more than " + std::to_string(kTextFileMaxChars) +
                              " characters: only the first " + std::to_string(kTextFileMaxChars) + " are sent.",
                          NoticeIcon::Warning);
    return true;
}

}  // namespace vantorelle
