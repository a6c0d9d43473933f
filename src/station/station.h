// The station: every process-wide record of the program (the channel table and the current channel,
// the sound engine, the waterfall, transceiver control, the transmit indicator) and the ports of the
// host it runs on. A test builds one on fakes; the desktop program and the CLI on real adapters.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "channel/channel.h"
#include "model/ui_shell.h"
#include "platform/station_ports.h"
#include "sound/sound.h"
#include "station/autosend_claim.h"
#include "station/channels.h"
#include "station/tx_indicator.h"
#include "tools/macros.h"
#include "tools/stninfo.h"
#include "trx/trx.h"
#include "waterfall/waterfall.h"

namespace vantorelle {


// The transceiver's signalling as the modems see it: ATS3 words through the station's sound engine.
struct StationSignalling final : ModemSignalling {
    StationSignalling(TrxCtrl& trx, SndModem& sound) : trx(trx), sound(sound) {}
    ModemLineCode line_code() const override;
    void announce_frequency(int32_t freq) override;
    void announce_tones(int32_t lowest, int32_t spacing) override;
    void send_symbol(int value, int samples) override;
    void bell202_word(int value, int bits) override;
    void bell202_idle(int samples) override;
    void bell202_idle_ticks(int ticks) override;
    void manchester_word(int value, int bits) override;
    void manchester_idle(int samples) override;

    TrxCtrl& trx;
    SndModem& sound;
};

struct Station;

// What the shell above the station does with the captured blocks (AutoSend): set up at start-up
// once the sound engine is, then given each block before the receivers. A host sets it before
// station_init; without it the station takes no turn.
class CaptureTurn {
  public:
    virtual ~CaptureTurn() = default;
    virtual void setup(Station& station) = 0;
    // True when it started a transmission, which closed capture: the block must not be used.
    virtual bool block_captured(Station& station) = 0;
};

// The station's side of the sound engine: the current channel, AutoSend's turn with each captured
// block, the repeat timer, the transmit indicator and the error notices.
struct StationSoundHost final : SoundHost {
    explicit StationSoundHost(Station& station) : station(station) {}
    Channel* current_channel() override;
    bool block_captured() override;
    void start_repeat_timer(int delay_ms) override;
    void stop_repeat_timer() override;
    void output_opened() override;
    void capture_opened() override;
    void signalling_burst() override;
    void ptt(bool on) override;
    void end_signalling() override;
    void notify_error(const std::string& text) override;
    void device_lost() override;
    void device_back() override;

    Station& station;
};

// The station's side of each channel: the summary line, the focus moved away from a full pane,
// the end marker, a new mode (the menus and layout follow) and the glyph source.
struct StationChannelHost final : ChannelHost {
    explicit StationChannelHost(Station& station) : station(station) {}
    void summary_char(Channel& channel, char16_t c) override;
    void deferred_full(Channel& channel) override;
    void end_marker(Channel& channel) override;
    void mode_changed(Channel& channel) override;
    GlyphSource* glyphs() override;

    Station& station;
};

struct Station {
    Station() = default;
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;
    ~Station();

    StationPorts ports;
    ChannelTable channels;
    int current_channel = -1;
    SndModem sound;
    StationSoundHost sound_host{*this};
    StationChannelHost channel_host{*this};
    Waterfall waterfall;
    TrxCtrl trx;
    StationSignalling signalling{trx, sound};  // handed to every channel's modem
    Macros macros;
    StnInfo stninfo;
    TxIndicator indicator;
    UiShell ui;
    CaptureTurn* capture_turn = nullptr;
    std::string autosend_path;  // AutoSend's hand-over file; empty while AutoSend is off
    AutoSendClaim autosend;     // the file AutoSend has taken
};

// Start-up up to the point where capture would start: channel 0 (current, with its panes), the sound
// engine with its settings, transceiver control, the sine tables. False when channel 0 cannot be made.
bool station_init(Station& station, const StationPorts& ports);
// Starts capture (the last step of start-up).
void station_start(Station& station);
// The close sequence: refused (false) while the current channel transmits; otherwise saves the
// settings, tears the sound engine and transceiver control down and destroys every channel.
bool station_close(Station& station);

Channel* station_current(Station& station);
// The repeat timer fired: cancels the repeat and gives the macro to run, or -1.
int station_on_timer(Station& station);

// Upward notifications; nothing happens without a shell.
void station_refresh(Station& station);  // Channels menu, waterfall scale, layout
void station_notify_error(Station& station, const std::string& text);

}  // namespace vantorelle
