/*
 * Turns the current channel's settings and the latest waterfall line into short texts and levels,
 * and reads a typed frequency back into channel units. The line is built afresh from the station
 * at each call and nothing is kept between calls. The meter functions work on a plain peak value
 * and do not need a channel.
 */
#include "ui/status_line.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "api/text_codec.h"
#include "channel/channel.h"
#include "modems/mode_table.h"
#include "station/station.h"

namespace vantorelle {
namespace {

constexpr int kClipLevel = 32000;  // a peak this high is clipped or about to be

// Channel frequencies count sixteenths of a hertz: 24000 prints as 1500.0.
std::u16string frequency_field(const char* label, int32_t freq) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s %.1f Hz", label, freq / 16.0);
    return latin1_to_utf16(buffer);
}

std::u16string flags_of(const Channel& c) {
    std::u16string flags;
    const auto add = [&flags](std::u16string_view word) {
        if (!flags.empty()) flags += u' ';
        flags += word;
    };
    if (c.afc) add(u"AFC");
    if (c.squelch_on) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "SQL %d%%", c.squelch_level);
        add(latin1_to_utf16(buffer));
    }
    if (c.tx_lock) add(u"TX Lock");
    if (c.reverse) add(u"Rev");
    return flags;
}

std::u16string state_of(const Channel& c) {
    switch (c.state) {
        case kTransmit:
            // A transmission that has been asked to stop shows STOP while it is still in the
            // transmit state.
            return c.stop_request ? u"STOP" : u"TX";
        case kTuning:
            return u"TUNE";
        case kFlushing:
        case kAborted:
            return u"STOP";
        default:
            return u"RX";
    }
}

}  // namespace

StatusLine status_line(const Station& station) {
    StatusLine line;
    // Without a current channel the line goes back with its defaults.
    if (station.current_channel < 0 || station.current_channel >= kChannelSlots) return line;
    const Channel* c = station.channels[static_cast<std::size_t>(station.current_channel)].get();
    if (!c) return line;
    line.mode = mode_name(c->mode);
    if (!mode_submodes(c->mode).empty()) {
        line.mode += u' ';
        line.mode += submode_text(c->mode, c->submode);
    }
    line.rx = frequency_field("RX", c->rx_freq);
    line.tx = frequency_field("TX", c->tx_freq);
    line.flags = flags_of(*c);
    line.state = state_of(*c);
    line.squelch_level = c->squelch_level;
    // Looks at least 10 Hz (160 units) to either side, so a channel with little or no bandwidth
    // still covers some spectrum.
    const int32_t half_width = std::max(c->bandwidth / 2, 16 * 10);
    line.signal_db = waterfall_signal_db(station.waterfall, c->rx_freq, half_width) / 65536;
    return line;
}

int status_input_dbfs(int peak) {
    // Keeps 0 away from the logarithm. A peak of 1 would round to -90 anyway, and 16384 gives -6.
    if (peak <= 1) return -90;
    return static_cast<int>(std::lround(20.0 * std::log10(peak / 32768.0)));
}

bool status_input_clipping(int peak) {
    return peak >= kClipLevel;
}

int32_t status_parse_frequency(std::u16string_view text) {
    std::string narrow;
    for (char16_t c : text) {
        if (c > 127) return -1;
        narrow.push_back(static_cast<char>(c));
    }
    double hz = 0;
    char unit[8] = {};
    const int n = std::sscanf(narrow.c_str(), " %lf %7s", &hz, unit);
    // "nan" and "inf" parse as numbers; a NaN would pass both range comparisons, hence the finite
    // test.
    if (n < 1 || !std::isfinite(hz) || hz < 0 || hz > 4000) return -1;
    // The unit is optional and may follow the digits directly, as in "800Hz"; another word after
    // the number refuses the text.
    if (n == 2 && std::string(unit) != "Hz" && std::string(unit) != "hz") return -1;
    return frequency_units(hz);
}

}  // namespace vantorelle
