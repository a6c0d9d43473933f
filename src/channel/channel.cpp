#include "channel/channel.h"

#include <array>
#include <cmath>
#include <new>

#include "dsp/sine.h"
#include "modems/modem_factory.h"
#include "platform/pane_host.h"
#include "platform/shell_events.h"
#include "platform/text_pane.h"
#include "sound/sound.h"
#include "station/station.h"
#include "station/tx_indicator.h"
#include "trx/trx.h"

namespace vantorelle {
namespace {

constexpr char16_t kCr = 13;
constexpr char16_t kLf = 10;
constexpr char16_t kBs = 8;

Channel* current_of(Station& station) { return station_current(station); }

bool current_transmits(Station& station) { return channel_is_transmitting(current_of(station)); }

void focus_tx_pane(Channel& channel) {
    if (channel.tx_pane) channel.tx_pane->set_focus();
}

// Makes the host's panes for a channel; false (and nothing attached) when they cannot be made.
bool attach_host_panes(Station& station, Channel& channel) {
    TextPane* rx = nullptr;
    TextPane* tx = nullptr;
    if (!station.ports.panes || !station.ports.panes->create_panes(channel, rx, tx)) return false;
    return channel_attach_panes(channel, rx, tx, &station.sound) == 1;
}

void append_line_break(TextPane& pane) { pane.append(u"\r\n"); }

void display(Channel& channel, int ch, int dir);

void hold_back(Channel& channel, int ch, int dir) {
    if (channel.deferred_count >= channel.deferred_capacity) return;
    channel.deferred[static_cast<std::size_t>(channel.deferred_count)] = dir;
    channel.deferred[static_cast<std::size_t>(channel.deferred_count) + 1] = ch;
    channel.deferred_count += 2;
    if (channel.deferred_count >= channel.deferred_capacity && channel.station) {
        // Moving the focus away makes the host flush the full buffer.
        if (Channel* current = current_of(*channel.station)) focus_tx_pane(*current);
    }
}

void display(Channel& channel, int ch, int dir) {
    TextPane* pane = channel.rx_pane;
    if (!pane) return;
    if (pane->has_focus()) {
        hold_back(channel, ch, dir);
        return;
    }
    const int length_before = pane->length();
    const char16_t c = static_cast<char16_t>(ch);
    if (c == kCr || c == kLf) {
        if (!(c == kLf && channel.last_char == kCr)) append_line_break(*pane);
        channel.last_char = c;
        channel.last_dir = dir;
        return;
    }
    if (dir != channel.last_dir && channel.last_char != kCr && channel.last_char != kLf) append_line_break(*pane);
    channel.last_dir = dir;
    channel.last_char = c;
    if (c == kBs) {
        if (length_before > 0) pane->remove(length_before - 1, 1);
    } else if (c >= 32) {
        pane->append(std::u16string_view(&c, 1));
    }
    if (channel.pane_layout == 0 && channel.station && channel.station->ports.shell)
        channel.station->ports.shell->summary_char(channel, c);
}

void deliver(Channel& channel, int ch, int dir) {
    display(channel, ch, dir);
    receive_log_write(channel.log, channel_log_text(ch), dir);
}

// Starts a transmission or a tuning: the steps shared by Send and Tune.
bool begin_transmission(Channel& channel, ChannelState state) {
    Station& station = *channel.station;
    SndModem& snd = station.sound;
    sound_stop_capture(snd, true);
    channel.state = state;
    snd.pending_total = 0;
    snd.pending_done = 0;
    trx_ptt(station.trx, true);
    if (!sound_open_output(snd, false)) {
        // Without an output nothing would ever end the transmission: key the transmitter off again.
        trx_ptt(station.trx, false);
        channel_return_to_receive(channel);
        sound_start_capture(snd);
        return false;
    }
    return true;
}

void modem_put(ModemChannel& modem, int ch) { channel_put_rx_char(static_cast<Channel&>(modem), ch); }
void modem_echo(ModemChannel& modem, int ch) { channel_echo_tx_char(static_cast<Channel&>(modem), ch); }
int modem_take(ModemChannel& modem) { return channel_get_tx_char(static_cast<Channel&>(modem)); }

}  // namespace

std::unique_ptr<Channel> channel_create(Station& station) {
    std::unique_ptr<Channel> channel(new (std::nothrow) Channel);
    if (!channel) return nullptr;
    try {
        channel->deferred.assign(kDeferredCapacity, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    channel->station = &station;
    channel->context.put_rx_char = modem_put;
    channel->context.echo_tx_char = modem_echo;
    channel->context.get_tx_char = modem_take;
    channel->context.trx = &station.signalling;
    channel_init(*channel);
    channel_switch_modem(*channel);
    return channel;
}

int channel_init(Channel& channel) {
    channel.index = 0;
    channel.mode = kModeBpsk31;
    channel.submode = 0;
    channel.state = kReceive;
    channel.log = ReceiveLog{};
    channel.afc = false;
    channel.squelch_on = false;
    channel.squelch_level = 50;
    channel.sync_speed = 1;
    channel.stop_request = false;
    channel.reverse = false;
    channel.rx_freq = kDefaultFrequency;
    channel.tx_freq = kDefaultFrequency;
    channel.tx_lock = false;
    channel.bandwidth = 0;
    channel.sound = nullptr;
    channel.context.sound = nullptr;
    channel.qso = QsoRecord{};
    channel.cw_rx_speed = 4;
    channel.cw_tx_wpm = 18;
    channel.cw_filter = 3;
    channel.cw_filter_length = 0;
    channel.pane_layout = 0;
    channel.rx_pane = nullptr;
    channel.tx_pane = nullptr;
    channel.deferred_count = 0;
    channel.summary_x = 0;
    channel.last_char = 0;
    channel.last_dir = 0;
    channel.tx_pos = 0;
    build_quarter_sine();
    return 1;
}

int channel_attach_panes(Channel& channel, TextPane* rx_pane, TextPane* tx_pane, SndModem* sound) {
    if (!rx_pane || !tx_pane) return 0;
    channel.rx_pane = rx_pane;
    channel.tx_pane = tx_pane;
    channel.sound = sound;
    channel.context.sound = sound;
    channel.deferred_capacity = static_cast<int32_t>(channel.deferred.size());
    channel.deferred_count = 0;
    return 1;
}

void channel_destroy(std::unique_ptr<Channel>& channel) {
    if (!channel) return;
    if (channel->station && channel->station->ports.panes && channel->rx_pane)
        channel->station->ports.panes->destroy_panes(*channel);
    channel->rx_pane = nullptr;
    channel->tx_pane = nullptr;
    if (channel->modem_ops.destroy) channel->modem_ops.destroy(*channel);
    channel->modem_ops = ModemOps{};
    channel->modem.reset();
    channel->qso = QsoRecord{};
    receive_log_close(channel->log);
    channel.reset();
}

void channel_switch_modem(Channel& channel) {
    channel.state = kReceive;
    if (channel.modem_ops.destroy) {
        channel.modem_ops.destroy(channel);
        channel.modem_ops = ModemOps{};
    }
    channel.modem.reset();
    // The glyph source is the station's at the time the modem is built.
    channel.context.glyphs = channel.station ? channel.station->ports.glyphs : nullptr;
    modem_construct(channel);
    if (channel.modem_ops.rx_init) channel.modem_ops.rx_init(channel);
}

bool channel_is_transmitting(const Channel* channel) {
    return channel && channel->state != kPaused && channel->state != kReceive;
}

void channel_set_mode(Channel& channel, ModeId mode) {
    if (channel_is_transmitting(&channel) || mode == channel.mode || !mode_has_modem(mode)) return;
    channel.mode = mode;
    channel.submode = 0;
    channel_switch_modem(channel);
    if (channel.station) station_refresh(*channel.station);
}

void channel_set_submode(Channel& channel, int32_t submode) {
    if (channel_is_transmitting(&channel) || submode == channel.submode) return;
    channel.submode = submode;
    channel_switch_modem(channel);
    if (channel.station) station_refresh(*channel.station);
}

void channel_retune(Channel& channel, int32_t freq) {
    channel.rx_freq = freq;
    if (!channel.tx_lock) channel.tx_freq = freq;
}

int32_t frequency_units(double hz) { return static_cast<int32_t>(std::lround(hz * 16.0)); }

void channel_set_tx_lock(Channel& channel, bool on) {
    if (!on) channel.tx_freq = channel.rx_freq;
    channel.tx_lock = on;
}

void channel_open_new(Station& station) {
    if (current_transmits(station)) return;
    int slot = -1;
    for (int i = 0; i < kChannelSlots && slot < 0; ++i)
        if (!station.channels[static_cast<std::size_t>(i)]) slot = i;
    if (slot < 0) return;
    std::unique_ptr<Channel> channel = channel_create(station);
    if (!channel) return;
    if (Channel* current = current_of(station)) {
        channel->reverse = current->reverse;
        channel->mode = current->mode;
    }
    channel_switch_modem(*channel);
    channel->index = slot;
    if (!attach_host_panes(station, *channel)) {
        channel_destroy(channel);
        return;
    }
    Channel& opened = *channel;
    station.channels[static_cast<std::size_t>(slot)] = std::move(channel);
    station.current_channel = slot;
    focus_tx_pane(opened);
    station_refresh(station);
}

void channel_close_current(Station& station) {
    if (current_transmits(station)) return;
    int other = -1;
    for (int i = 0; i < kChannelSlots && other < 0; ++i)
        if (i != station.current_channel && station.channels[static_cast<std::size_t>(i)]) other = i;
    if (other < 0) return;
    channel_destroy(station.channels[static_cast<std::size_t>(station.current_channel)]);
    station.current_channel = other;
    focus_tx_pane(*station.channels[static_cast<std::size_t>(other)]);
    station_refresh(station);
}

void channel_close(Station& station, int n) {
    if (n < 0 || n >= kChannelSlots || n == station.current_channel) return;
    channel_destroy(station.channels[static_cast<std::size_t>(n)]);
    station_refresh(station);
}

void channel_close_others(Station& station) {
    for (int i = 0; i < kChannelSlots; ++i)
        if (i != station.current_channel) channel_destroy(station.channels[static_cast<std::size_t>(i)]);
    station_refresh(station);
}

void channel_activate(Station& station, int n) {
    if (current_transmits(station)) return;
    if (n < 0 || n >= kChannelSlots || !station.channels[static_cast<std::size_t>(n)]) return;
    station.current_channel = n;
    station_refresh(station);
}

void channel_put_rx_char(Channel& channel, int ch) { deliver(channel, ch, 0); }

void channel_echo_tx_char(Channel& channel, int ch) { deliver(channel, ch, 1); }

int channel_get_tx_char(Channel& channel) {
    TextPane* pane = channel.tx_pane;
    if (!pane) return -1;
    const int n = pane->length();
    if (channel.tx_pos >= n) {
        channel.tx_pos = n;
        return -1;
    }
    const char16_t c = pane->char_at(channel.tx_pos);
    pane->caret_to_end();
    channel.tx_pos += 1;
    if (c != kEndMarkerKeep && c != kEndMarkerClear) return c;
    Station& station = *channel.station;
    if (Channel* current = current_of(station)) current->stop_request = true;
    ui_set_tx_state(station, 2);
    if (c == kEndMarkerClear) channel_clear_tx(channel);
    return -1;
}

void channel_append_tx_text(Channel& channel, std::u16string_view text) {
    if (!channel.tx_pane) return;
    channel.tx_pane->caret_to_end();
    channel.tx_pane->append(text);
}

void channel_clear_rx(Channel& channel) {
    if (channel.rx_pane) channel.rx_pane->clear();
    channel.last_char = 0;
    channel.last_dir = 0;
}

void channel_clear_tx(Channel& channel) {
    if (channel.tx_pane) channel.tx_pane->clear();
    channel.tx_pos = 0;
}

void channel_flush_deferred(Channel& channel) {
    // Entries are read ahead of any that a still-focused pane would hold back again, so compacting
    // in place is safe.
    const int count = channel.deferred_count;
    channel.deferred_count = 0;
    for (int i = 0; i + 1 < count; i += 2)
        display(channel, channel.deferred[static_cast<std::size_t>(i) + 1], channel.deferred[static_cast<std::size_t>(i)]);
}

void channel_send(Channel& channel) {
    Station& station = *channel.station;
    if (current_transmits(station)) return;
    if (!begin_transmission(channel, kTransmit)) return;
    if (channel.modem_ops.tx_init) channel.modem_ops.tx_init(channel);
    tx_pump(channel);
}

void channel_tune(Channel& channel) {
    Station& station = *channel.station;
    if (current_transmits(station)) return;
    if (!begin_transmission(channel, kTuning)) return;
    if (trx_is_ats3(station.trx)) ats3_announce_frequency(station.trx, station.sound, channel.tx_freq);
    tx_pump(channel);
}

void channel_tx_stop(Channel& channel) {
    if (!channel_is_transmitting(&channel) || channel.stop_request) return;
    channel.stop_request = true;
    ui_set_tx_state(*channel.station, 2);
}

void channel_tx_kill(Channel& channel) {
    if (!channel_is_transmitting(&channel)) return;
    Station& station = *channel.station;
    trx_ptt(station.trx, false);
    channel.stop_request = true;
    channel.state = kFlushing;
    if (trx_is_ats3(station.trx)) {
        ats3_end_transmission(station.trx, station.sound);
        sound_submit(station.sound);
        return;
    }
    sound_abort_output(station.sound, channel);
    sound_start_capture(station.sound);
}

void channel_wake_restart(Station& station) {
    Channel* current = current_of(station);
    if (channel_is_transmitting(current)) {
        current->stop_request = true;
        current->state = kFlushing;
        sound_abort_output(station.sound, *current);
    } else {
        sound_stop_capture(station.sound, false);
    }
    sound_start_capture(station.sound);
}

void channel_return_to_receive(Channel& channel) {
    channel.stop_request = false;
    channel.state = kReceive;
}

std::u16string channel_log_text(int ch) {
    static constexpr std::array<std::u16string_view, 32> kNames = {
        u"<NUL>", u"<SOH>", u"<STX>", u"<ETX>", u"<EOT>", u"<ENQ>", u"<ACK>", u"<BEL>",
        u"<BS>",  u"",      u"",      u"<VT>",  u"<FF>",  u"",      u"<SO>",  u"<SI>",
        u"<DLE>", u"<DC1>", u"<DC2>", u"<DC3>", u"<DC4>", u"<NAK>", u"<SYN>", u"<ETB>",
        u"<CAN>", u"<EM>",  u"<SUB>", u"<ESC>", u"<FS>",  u"<GS>",  u"<RS>",  u"<US>",
    };
    if (ch >= 0 && ch < 32 && !kNames[static_cast<std::size_t>(ch)].empty())
        return std::u16string(kNames[static_cast<std::size_t>(ch)]);
    return std::u16string(1, static_cast<char16_t>(ch));
}

}  // namespace vantorelle
