/*
 * Runs a whole station on recorded audio to send, tune or decode. Each call builds its own
 * FileStation, which is capturing once constructed, sets up its channels, then steps the audio
 * device until it has nothing left to do. Setup and queued text must be in place before that loop.
 * Operator messages land in the caller's result, and the output is taken before the station is
 * destroyed.
 */
#include "cli/session.h"

#include <cmath>

#include "channel/channel.h"
#include "cli/file_audio_device.h"
#include "cli/memory_host.h"
#include "modems/cw.h"
#include "platform/text_pane.h"
#include "station/station.h"
#include "ui/autosend.h"

namespace vantorelle {
namespace {

constexpr int kPadding = 8000;  // one second of silence before and after a recording

// Capture has started when a file station is made.
void start_station(FileStation& fs) {
    // The ports hold addresses of members of `fs`, so it must stay where it was built. The station
    // is its last member and so is destroyed first, while the others still exist.
    StationPorts ports;
    ports.audio = &fs.audio;
    ports.notifier = &fs.notifier;
    ports.settings = &fs.settings;
    ports.repeat_timer = &fs.timer;
    ports.panes = &fs.panes;
    ports.files = &fs.files;
    ports.clock = &fs.clock;
    ports.hell_raster = &fs.hell;
    fs.station.capture_turn = &autosend_turn();
    station_init(fs.station, ports);
    station_start(fs.station);
}

}  // namespace

void CollectingNotifier::message(const std::string& /*caption*/, const std::string& text, NoticeIcon /*icon*/) {
    std::string line;
    for (char c : text) {
        if (c == '\r') continue;
        // With "\r" dropped and "\n" turned into a space, "a\r\nb" is kept as "a b".
        line.push_back(c == '\n' ? ' ' : c);
    }
    errors_.push_back(line);
}

void HellColumns::hell_column(int channel, const uint8_t* column) {
    if (channel < 0 || channel >= kChannelSlots) return;
    // Columns are joined end to end, so column k of a channel starts at k * kGlyphRows; `column`
    // must hold kGlyphRows values.
    columns_[static_cast<std::size_t>(channel)].insert(columns_[static_cast<std::size_t>(channel)].end(), column,
                                                       column + kGlyphRows);
}

std::vector<uint8_t>& HellColumns::of(int channel) { return columns_.at(static_cast<std::size_t>(channel)); }

FileStation::FileStation(std::vector<int16_t> input, std::vector<std::string>& errors)
    : audio(std::move(input), kPadding), notifier(errors) {
    start_station(*this);
}

FileStation::FileStation(SampleSource& source, std::vector<std::string>& errors)
    : audio(source, kPadding), notifier(errors) {
    start_station(*this);
}

Channel& FileStation::channel(int n) { return *station.channels[static_cast<std::size_t>(n)]; }

void FileStation::run() {
    while (audio.step()) {
    }
}

void configure_channel(Channel& channel, const ChannelSetup& setup) {
    if (setup.cw_wpm) channel.cw_tx_wpm = *setup.cw_wpm;  // before the mode switch builds the CW modem
    if (setup.cw_max_wpm) channel.cw_rx_speed = cw_rx_speed_index(*setup.cw_max_wpm);
    channel_set_mode(channel, setup.mode);
    if (setup.cw_wpm) cw_speed_update(channel);  // a channel that was in CW already
    if (setup.cw_max_wpm) cw_filter_rebuild(channel);
    if (setup.submode != 0) channel_set_submode(channel, setup.submode);
    channel.rx_freq = channel.tx_freq = frequency_units(setup.freq_hz);
    channel.reverse = setup.reverse;
    channel.afc = setup.afc;
    // A squelch of 0 still switches it on; an absent one switches it off and leaves the level
    // alone.
    channel.squelch_on = setup.squelch.has_value();
    if (setup.squelch) channel.squelch_level = *setup.squelch;
}

std::u16string pane_text(const TextPane* pane) {
    std::u16string text;
    if (!pane) return text;
    const int n = pane->length();
    for (int i = 0; i < n; ++i) {
        const char16_t c = pane->char_at(i);
        if (c != u'\r') text.push_back(c);
    }
    return text;
}


std::vector<int16_t> session_encode(const ChannelSetup& setup, std::u16string_view text, std::optional<int> volume,
                                    SessionResult& result, std::size_t max_samples) {
    FileStation session({}, result.errors);
    Channel& channel = session.channel(0);
    configure_channel(channel, setup);
    if (volume) session.station.sound.volume = *volume;
    channel_append_tx_text(channel, text);
    channel_append_tx_text(channel, std::u16string(1, kEndMarkerKeep));
    channel_send(channel);
    while (session.audio.step()) {
        // The limit is tested after each step, so the audio can run past it before the cut. `cut`
        // also keeps the kill from being repeated, while stepping goes on until the device
        // finishes.
        if (!result.cut && session.audio.written_samples() > max_samples) {
            result.cut = true;
            channel_tx_kill(channel);  // at once: the rest is not wanted
        }
    }
    return session.audio.played();
}

std::vector<int16_t> session_tune(double freq_hz, double seconds, SessionResult& result) {
    FileStation session({}, result.errors);
    Channel& channel = session.channel(0);
    channel.rx_freq = channel.tx_freq = frequency_units(freq_hz);
    channel_tune(channel);
    // At 8000 samples a second, 2.5 seconds make 20000; a negative time counts as 0.
    const auto wanted = static_cast<std::size_t>(std::max(0.0, seconds) * 8000.0);
    while (session.audio.step()) {
        if (channel_is_transmitting(&channel) && session.audio.written_samples() >= wanted) channel_tx_stop(channel);
    }
    return session.audio.played();
}

namespace {

std::vector<DecodedText> decode_on(FileStation& session, const std::vector<ChannelSetup>& setups) {
    Station& station = session.station;
    for (std::size_t i = 0; i < setups.size(); ++i) {
        // The first setup takes the channel the station starts with; each later one opens another,
        // which is then configured as the current one. All are ready before the run because the
        // recording passes once.
        if (i > 0) channel_open_new(station);
        configure_channel(*station_current(station), setups[i]);
    }
    session.run();
    std::vector<DecodedText> decoded;
    for (const auto& channel : station.channels) {
        if (!channel) continue;
        // Frequencies are kept in sixteenths of a hertz: 24000 gives 1500.0. The raster columns
        // are moved out, so they must not be read from the session afterwards.
        decoded.push_back({channel->index, channel->mode, channel->submode, channel->rx_freq / 16.0,
                           pane_text(channel->rx_pane), std::move(session.hell.of(channel->index))});
    }
    return decoded;
}

}  // namespace

std::vector<DecodedText> session_decode(const std::vector<ChannelSetup>& setups, std::vector<int16_t> samples,
                                        SessionResult& result) {
    FileStation session(std::move(samples), result.errors);
    return decode_on(session, setups);
}

std::vector<DecodedText> session_decode(const std::vector<ChannelSetup>& setups, SampleSource& source,
                                        SessionResult& result) {
    FileStation session(source, result.errors);
    return decode_on(session, setups);
}

}  // namespace vantorelle
