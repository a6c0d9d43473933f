/*
 * Manages the station's channel slots and starts and stops transmissions on them. Opening,
 * switching and closing the current channel are refused while it transmits, because the sound
 * engine pumps whichever channel is current. Send and Tune both go through begin_transmission and
 * give tx_pump the first turn; output events then carry the transmission on, and the engine
 * reopens capture at its end. A soft stop lets the pump finish, while a kill or a lost device cuts
 * the output short.
 */
#include "station/channels.h"

#include <new>

#include "platform/hell_raster.h"
#include "platform/pane_host.h"
#include "platform/text_pane.h"
#include "sound/sound.h"
#include "station/station.h"
#include "station/tx_indicator.h"
#include "trx/trx.h"

namespace vantorelle {
namespace {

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
    if (channel_attach_panes(channel, rx, tx, &station.sound) != 1) return false;
    channel.context.sound = &station.sound;
    return true;
}

// Starts a transmission or a tuning: the steps shared by Send and Tune.
bool begin_transmission(Channel& channel, ChannelState state) {
    Station& station = *channel.station;
    SndModem& snd = station.sound;
    // Capture is closed before the output opens, and the transmitter is keyed before any sound is
    // written. The failure path below undoes these steps.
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

// The modems know only ModemChannel. The downcasts in these callbacks hold because channel_create
// installs them on a real Channel.
void modem_put(ModemChannel& modem, int ch) { channel_put_rx_char(static_cast<Channel&>(modem), ch); }

void modem_echo(ModemChannel& modem, int ch) { channel_echo_tx_char(static_cast<Channel&>(modem), ch); }
int modem_take(ModemChannel& modem) { return channel_get_tx_char(static_cast<Channel&>(modem)); }

void modem_hell(ModemChannel& modem, const uint8_t* column) {
    auto& channel = static_cast<Channel&>(modem);
    if (channel.station && channel.station->ports.hell_raster)
        channel.station->ports.hell_raster->hell_column(channel.index, column);
}

}  // namespace

// Returns null when memory runs out. The result has a modem but no panes, slot or sound link yet;
// channel_open_new adds those.
std::unique_ptr<Channel> channel_create(Station& station) {
    std::unique_ptr<Channel> channel(new (std::nothrow) Channel);
    if (!channel) return nullptr;
    try {
        channel->deferred.assign(kDeferredCapacity, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    channel->station = &station;
    channel->host = &station.channel_host;
    // The callbacks are in place before channel_switch_modem sets up the modem, so it starts with
    // a complete set.
    channel->context.put_rx_char = modem_put;
    channel->context.echo_tx_char = modem_echo;
    channel->context.get_tx_char = modem_take;
    channel->context.hell_column = modem_hell;
    channel->context.trx = &station.signalling;
    channel_init(*channel);
    channel_switch_modem(*channel);
    return channel;
}

// Accepts an empty slot, which lets channel_close_others call it for every index but the current
// one.
void channel_destroy(std::unique_ptr<Channel>& channel) {
    if (!channel) return;
    if (channel->station && channel->station->ports.panes && channel->rx_pane)
        channel->station->ports.panes->destroy_panes(*channel);
    channel->rx_pane = nullptr;
    channel->tx_pane = nullptr;
    // The modem's own clean-up runs while its state still exists; after modem.reset() it would
    // have nothing to work on.
    if (channel->modem_ops.destroy) channel->modem_ops.destroy(*channel);
    channel->modem_ops = ModemOps{};
    channel->modem.reset();
    channel->qso = QsoRecord{};
    receive_log_close(channel->log);
    channel.reset();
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
    // channel_create has already chosen a modem for the initial mode, so it must be chosen again
    // now that the mode is copied from the current channel.
    channel_switch_modem(*channel);
    channel->index = slot;
    if (!attach_host_panes(station, *channel)) {
        channel_destroy(channel);
        return;
    }
    // Taken before the move, which leaves `channel` empty.
    Channel& opened = *channel;
    station.channels[static_cast<std::size_t>(slot)] = std::move(channel);
    station.current_channel = slot;
    focus_tx_pane(opened);
    station_refresh(station);
}

// Goes over to the lowest other occupied slot: with 0, 2 and 5 open and 2 current, that is 0. The
// last open channel cannot be closed, so current_channel still names an occupied slot.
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

// Refuses the current channel; that one has to go through channel_close_current, which picks a
// successor.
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

void channel_send(Channel& channel) {
    Station& station = *channel.station;
    if (current_transmits(station)) return;
    if (!begin_transmission(channel, kTransmit)) return;
    // The output is open by now, so anything tx_init writes is queued ahead of what the pump
    // fetches.
    if (channel.modem_ops.tx_init) channel.modem_ops.tx_init(channel);
    tx_pump(channel);
}

void channel_tune(Channel& channel) {
    Station& station = *channel.station;
    if (current_transmits(station)) return;
    if (!begin_transmission(channel, kTuning)) return;
    // Written before the first pump, so the frequency words go out ahead of the tuning signal.
    if (trx_is_ats3(station.trx)) ats3_announce_frequency(station.trx, station.sound, channel.tx_freq);
    tx_pump(channel);
}

// Asks for an orderly end: the state stays as it is and the pump keeps running until the
// transmission ends by itself. A second call does nothing.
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
    // The ATS3 closing words still have to be played, so the output stays open; with kFlushing and
    // stop_request set, the last finished buffer brings the return to receive and restarts
    // capture.
    if (trx_is_ats3(station.trx)) {
        ats3_end_transmission(station.trx, station.sound);
        sound_submit(station.sound);
        return;
    }
    // The abort shuts the output with `closing` raised, so finish_output does not reopen capture;
    // that is done here.
    sound_abort_output(station.sound, channel);
    sound_start_capture(station.sound);
}

namespace {

// Ends a transmission at once (nothing more is played, push-to-talk off) or closes capture.
void stop_sound(Station& station) {
    Channel* current = current_of(station);
    if (channel_is_transmitting(current)) {
        current->stop_request = true;
        current->state = kFlushing;
        sound_abort_output(station.sound, *current);
    } else {
        sound_stop_capture(station.sound, false);
    }
}

}  // namespace

// Closes whichever direction is active and opens capture afresh with new buffers. A transmission
// under way is given up, not resumed.
void channel_wake_restart(Station& station) {
    stop_sound(station);
    sound_start_capture(station.sound);
}

// The stops can follow one another without checks, since each returns at once when its direction
// is already closed. Capture stays shut until the device is back.
void channel_device_lost(Station& station) {
    stop_sound(station);
    sound_stop_output(station.sound);  // a signalling burst outside any transmission
    sound_stop_capture(station.sound, false);
    trx_ptt(station.trx, false);  // whatever keyed the rig, it must not stay keyed into a dead card
    // No capture opens to bring the button back to receive: do it now.
    if (station.indicator.state != 0) ui_set_tx_state(station, 0);
}

void channel_device_back(Station& station) {
    sound_start_capture(station.sound);
}

}  // namespace vantorelle
