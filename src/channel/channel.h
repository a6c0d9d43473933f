// A channel: one receiver and transmitter on its own audio frequency, its modem's five entry points,
// the transmit/receive state machine and the character paths between the modem and the panes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modems/mode_table.h"
#include "modems/modem_context.h"
#include "tools/qso_record.h"
#include "tools/receive_log.h"

namespace vantorelle {

class GlyphSource;
class TextPane;
struct SndModem;
struct Station;
struct Channel;

enum ChannelState : int32_t {
    kPaused = 0,
    kReceive = 1,
    kTransmit = 2,
    kTuning = 3,
    kAborted = 4,
    kFlushing = 5,
};

constexpr int kChannelSlots = 10;
constexpr int kDeferredCapacity = 65536;  // ints: 32768 (direction, character) pairs
constexpr char16_t kEndMarkerKeep = 174;    // end here, keep the rest of the text
constexpr char16_t kEndMarkerClear = 169;   // end here, clear the transmit pane

// What a channel asks of the station that owns it; a channel without one shows and stops alone.
class ChannelHost {
  public:
    virtual ~ChannelHost() = default;
    virtual void summary_char(Channel& channel, char16_t c) = 0;  // shown on its summary line
    virtual void deferred_full(Channel& channel) = 0;  // its held-back characters fill the buffer
    virtual void end_marker(Channel& channel) = 0;     // the transmit text reached an end marker
    virtual void mode_changed(Channel& channel) = 0;   // a new mode or submode
    virtual GlyphSource* glyphs() = 0;                 // for the modem about to be built
};

// The modem's part (settings, record, entry points, context) comes from ModemChannel.
struct Channel : ModemChannel {
    int32_t index = 0;
    ChannelState state = kReceive;
    ReceiveLog log;
    SndModem* sound = nullptr;
    QsoRecord qso;
    int32_t pane_layout = 0;  // 0 summary line, 2 split panes
    TextPane* rx_pane = nullptr;
    TextPane* tx_pane = nullptr;
    std::vector<int32_t> deferred;  // (direction, character) pairs held back from a focused pane
    int32_t deferred_capacity = kDeferredCapacity;
    int32_t deferred_count = 0;
    int32_t summary_x = 0;  // pixels
    char16_t last_char = 0;
    int32_t last_dir = 0;  // 0 received, 1 transmitted
    int32_t tx_pos = 0;

    Station* station = nullptr;  // the station that owns the channel table
    ChannelHost* host = nullptr;  // that station's side of the channel
};

// The station's channel slots; an empty slot has no channel.
using ChannelTable = std::array<std::unique_ptr<Channel>, kChannelSlots>;

// Record life cycle (making and destroying a station's channel is the station's: station/channels.h).
int channel_init(Channel& channel);
// Connects the channel to its panes and the sound engine (the host owns the panes); the caller hands
// the same engine to the modem as context.sound.
int channel_attach_panes(Channel& channel, TextPane* rx_pane, TextPane* tx_pane, SndModem* sound);

void channel_switch_modem(Channel& channel);
bool channel_is_transmitting(const Channel* channel);
void channel_set_mode(Channel& channel, ModeId mode);
void channel_set_submode(Channel& channel, int32_t submode);
// Retunes as the waterfall and AFC do: tx_freq follows unless TX Lock is on.
void channel_retune(Channel& channel, int32_t freq);
// The channel frequency (1/16 Hz) of an audio frequency in hertz.
int32_t frequency_units(double hz);
void channel_set_tx_lock(Channel& channel, bool on);

// Character paths used by the modems.
void channel_put_rx_char(Channel& channel, int ch);
void channel_echo_tx_char(Channel& channel, int ch);
int channel_get_tx_char(Channel& channel);

// Text operations.
void channel_append_tx_text(Channel& channel, std::u16string_view text);
void channel_clear_rx(Channel& channel);
void channel_clear_tx(Channel& channel);
void channel_flush_deferred(Channel& channel);

// Transmission control (starting and stopping a transmission is the station's: station/channels.h).
void channel_return_to_receive(Channel& channel);

// What the receive log is given for a character: the character itself, or its control-code name.
std::u16string channel_log_text(int ch);

}  // namespace vantorelle
