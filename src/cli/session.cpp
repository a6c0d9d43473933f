#include "cli/session.h"

#include <cmath>

#include "channel/channel.h"
#include "cli/file_audio_device.h"
#include "cli/memory_host.h"
#include "platform/text_pane.h"
#include "ui/station.h"

namespace vantorelle {
namespace {

constexpr int kTrailingSilence = 8000;  // one second, so the last characters clear the filters

class CollectingNotifier : public Notifier {
public:
    explicit CollectingNotifier(std::vector<std::string>& errors) : errors_(errors) {}
    void message(const std::string& /*caption*/, const std::string& text, NoticeIcon /*icon*/) override {
        std::string line;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r') continue;
            line.push_back(text[i] == '\n' ? ' ' : text[i]);
        }
        errors_.push_back(line);
    }

private:
    std::vector<std::string>& errors_;
};

struct FileSession {
    FileSession(std::vector<int16_t> input, std::vector<std::string>& errors)
        : audio(std::move(input), kTrailingSilence), notifier(errors) {
        StationPorts ports;
        ports.audio = &audio;
        ports.notifier = &notifier;
        ports.settings = &settings;
        ports.repeat_timer = &timer;
        ports.panes = &panes;
        station_init(station, ports);
        station_start(station);
    }
    Channel& channel(int n) { return *station.channels[static_cast<std::size_t>(n)]; }
    void run() {
        while (audio.step()) {
        }
    }

    FileAudioDevice audio;
    CollectingNotifier notifier;
    MemorySettings settings;
    ManualTimer timer;
    MemoryPaneHost panes;
    Station station;
};

void configure(Channel& channel, const ChannelSetup& setup) {
    channel_set_mode(channel, setup.mode);
    if (setup.submode != 0) channel_set_submode(channel, setup.submode);
    channel.rx_freq = channel.tx_freq = frequency_units(setup.freq_hz);
    channel.reverse = setup.reverse;
    channel.afc = setup.afc;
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

}  // namespace

int32_t frequency_units(double hz) { return static_cast<int32_t>(std::lround(hz * 16.0)); }

std::vector<int16_t> session_encode(const ChannelSetup& setup, std::u16string_view text, std::optional<int> volume,
                                    SessionResult& result) {
    FileSession session({}, result.errors);
    Channel& channel = session.channel(0);
    configure(channel, setup);
    if (volume) session.station.sound.volume = *volume;
    channel_append_tx_text(channel, text);
    channel_append_tx_text(channel, std::u16string(1, kEndMarkerKeep));
    channel_send(channel);
    session.run();
    return session.audio.played();
}

std::vector<int16_t> session_tune(double freq_hz, double seconds, SessionResult& result) {
    FileSession session({}, result.errors);
    Channel& channel = session.channel(0);
    channel.rx_freq = channel.tx_freq = frequency_units(freq_hz);
    channel_tune(channel);
    const auto wanted = static_cast<std::size_t>(std::max(0.0, seconds) * 8000.0);
    while (session.audio.step()) {
        if (channel_is_transmitting(&channel) && session.audio.written_samples() >= wanted) channel_tx_stop(channel);
    }
    return session.audio.played();
}

std::vector<DecodedText> session_decode(const std::vector<ChannelSetup>& setups, std::vector<int16_t> samples,
                                        SessionResult& result) {
    FileSession session(std::move(samples), result.errors);
    Station& station = session.station;
    for (std::size_t i = 0; i < setups.size(); ++i) {
        if (i > 0) channel_open_new(station);
        configure(*station_current(station), setups[i]);
    }
    session.run();
    std::vector<DecodedText> decoded;
    for (const auto& channel : station.channels) {
        if (!channel) continue;
        decoded.push_back({channel->index, channel->mode, channel->submode, channel->rx_freq / 16.0,
                           pane_text(channel->rx_pane)});
    }
    return decoded;
}

}  // namespace vantorelle
