/*
 * Starts, runs and closes a station, and carries calls between it and its parts. station_init
 * makes channel 0 and its panes, wires the sound engine and loads the settings; station_start then
 * opens capture, and station_close saves and tears down. In between, the sound engine, the
 * channels and the modems call back through small host objects that hold a reference into the
 * station and forward to the channel, transceiver and indicator functions. The current channel is
 * looked up afresh through station_current at each use, so null has to be expected there. The
 * shell, timer, notifier, audio and settings ports may be null too, and work that needs one is
 * skipped.
 */
#include "station/station.h"

#include "dsp/sine.h"
#include "platform/notifier.h"
#include "platform/pane_host.h"
#include "platform/shell_events.h"
#include "platform/text_pane.h"
#include "platform/timer.h"

namespace vantorelle {
namespace {

// Goes over the whole table, so channel_destroy is also handed empty slots. The index drops to -1
// so that station_current gives null from here on.
void destroy_channels(Station& station) {
    for (auto& channel : station.channels) channel_destroy(channel);
    station.current_channel = -1;
}

}  // namespace

// A transceiver type other than these two gives kLineCodeNone.
ModemLineCode StationSignalling::line_code() const {
    if (trx.type == kTrxAts3Bell202) return kLineCodeBell202;
    if (trx.type == kTrxAts3Manchester) return kLineCodeManchester;
    return kLineCodeNone;
}
void StationSignalling::announce_frequency(int32_t freq) { ats3_announce_frequency(trx, sound, freq); }
void StationSignalling::announce_tones(int32_t lowest, int32_t spacing) {
    ats3_announce_tones(trx, sound, lowest, spacing);
}
void StationSignalling::send_symbol(int value, int samples) { ats3_send_symbol(trx, sound, value, samples); }
// The vantorelle:: prefix is needed here and below: inside the class the bare name finds the
// member itself and hides the free function.
void StationSignalling::bell202_word(int value, int bits) { vantorelle::bell202_word(sound, value, bits); }
void StationSignalling::bell202_idle(int samples) { vantorelle::bell202_idle(sound, samples); }
void StationSignalling::bell202_idle_ticks(int ticks) { vantorelle::bell202_idle_ticks(sound, ticks); }
void StationSignalling::manchester_word(int value, int bits) { vantorelle::manchester_word(sound, value, bits); }
void StationSignalling::manchester_idle(int samples) { vantorelle::manchester_idle(sound, samples); }

Channel* StationSoundHost::current_channel() { return station_current(station); }
// Without a capture turn the answer is false, and the block stays with the sound engine for the
// receivers.
bool StationSoundHost::block_captured() {
    return station.capture_turn && station.capture_turn->block_captured(station);
}
void StationSoundHost::start_repeat_timer(int delay_ms) {
    if (station.ports.repeat_timer) station.ports.repeat_timer->start(delay_ms);
}
void StationSoundHost::stop_repeat_timer() {
    if (station.ports.repeat_timer) station.ports.repeat_timer->stop();
}
// Shows 1 (transmitting), which has no effect while the indicator is inactive.
void StationSoundHost::output_opened() { ui_set_tx_state(station, 1); }
void StationSoundHost::capture_opened() { ui_on_capture_open(station); }
// With the indicator switched off, the capture opening that follows the burst only switches it on
// again, so the shell is not told of a state change.
void StationSoundHost::signalling_burst() { ui_deactivate_tx_state(station); }
void StationSoundHost::ptt(bool on) { trx_ptt(station.trx, on); }
void StationSoundHost::end_signalling() { ats3_end_transmission(station.trx, station.sound); }
void StationSoundHost::notify_error(const std::string& text) { station_notify_error(station, text); }
// The transmission is ended and push-to-talk released before the operator is told.
void StationSoundHost::device_lost() {
    channel_device_lost(station);
    station_notify_error(station,
                         "The sound card has gone (switched off or unplugged).\r\n"
                         "Receiving resumes when it is back.");
}
void StationSoundHost::device_back() { channel_device_back(station); }

void StationChannelHost::summary_char(Channel& channel, char16_t c) {
    if (station.ports.shell) station.ports.shell->summary_char(channel, c);
}
// Moving the focus away makes the host flush the full buffer.
void StationChannelHost::deferred_full(Channel&) {
    // The focus goes to the current channel's transmit pane, whichever channel reported; without a
    // current channel or a pane nothing happens.
    if (Channel* current = station_current(station); current && current->tx_pane) current->tx_pane->set_focus();
}
// The stop request goes to the current channel, not to the argument, and the indicator shows 2
// (stopping) even when no channel is current.
void StationChannelHost::end_marker(Channel&) {
    if (Channel* current = station_current(station)) current->stop_request = true;
    ui_set_tx_state(station, 2);
}
void StationChannelHost::mode_changed(Channel&) { station_refresh(station); }
GlyphSource* StationChannelHost::glyphs() { return station.ports.glyphs; }

// The sound engine goes first because it holds a pointer to the channel table. After station_close
// both steps run a second time, so both must bear being repeated.
Station::~Station() {
    sound_destroy(sound);
    destroy_channels(*this);
}

// Leaves capture_turn alone, so the one a host set beforehand is still there when the sound engine
// is ready for it.
bool station_init(Station& station, const StationPorts& ports) {
    station.ports = ports;
    for (auto& channel : station.channels) channel.reset();
    station.current_channel = -1;
    station.indicator = TxIndicator{};

    // The channel stays outside the table until its panes are attached, so a failure leaves every
    // slot empty and current_channel at -1.
    std::unique_ptr<Channel> first = channel_create(station);
    if (!first) return false;
    TextPane* rx = nullptr;
    TextPane* tx = nullptr;
    // The tests run in order: panes are attached only once they have been created, and a failure
    // of either destroys the channel.
    if (!ports.panes || !ports.panes->create_panes(*first, rx, tx) ||
        !channel_attach_panes(*first, rx, tx, &station.sound)) {
        channel_destroy(first);
        return false;
    }
    first->context.sound = &station.sound;
    first->index = 0;
    station.channels[0] = std::move(first);
    station.current_channel = 0;

    // These pointers lead into the station itself, one reason it can be neither copied nor moved.
    // Without an audio port none of them is set and the capture turn's setup is not called.
    if (ports.audio) {
        SndModem& snd = station.sound;
        snd.host = &station.sound_host;
        snd.channels = &station.channels;
        snd.waterfall = &station.waterfall;
        snd.trx = &station.trx;
        snd.signalling = &station.signalling;
        sound_init(snd, *ports.audio, ports.settings);
        if (station.capture_turn) station.capture_turn->setup(station);
    }
    trx_init(station.trx);
    trx_load_settings(station.trx, station.ports);
    build_full_sine();
    if (ports.settings) {
        waterfall_init(station.waterfall, *ports.settings);
    }
    // Without a settings store the macros still get their defaults, while the station information
    // stays as constructed.
    if (ports.settings) macros_load(station.macros, *ports.settings); else macros_load_defaults(station.macros);
    if (ports.settings) stninfo_load(station.stninfo, *ports.settings);
    return true;
}

void station_start(Station& station) {
    station_refresh(station);
    sound_start_capture(station.sound);
    if (Channel* current = station_current(station); current && current->tx_pane) current->tx_pane->set_focus();
}

bool station_close(Station& station) {
    // The refusal comes before anything is saved or torn down, so the caller can simply try again
    // once the transmission has ended.
    if (channel_is_transmitting(station_current(station))) return false;
    // Saving comes before the teardown below, while the sound and transceiver records still hold
    // their working values.
    if (station.ports.settings) {
        macros_save(station.macros, *station.ports.settings);
        stninfo_save(station.stninfo, *station.ports.settings);
        waterfall_save_settings(station.waterfall, *station.ports.settings);
        trx_save_settings(station.trx, *station.ports.settings);
        sound_save_settings(station.sound, *station.ports.settings);
    }
    sound_destroy(station.sound);
    trx_shutdown(station.trx);
    destroy_channels(station);
    return true;
}

Channel* station_current(Station& station) {
    // Covers -1 as well as an index past the table. A valid index to an empty slot gives null too.
    if (station.current_channel < 0 || station.current_channel >= kChannelSlots) return nullptr;
    return station.channels[static_cast<std::size_t>(station.current_channel)].get();
}

int station_on_timer(Station& station) {
    // Copied first, because the cancel works on the record that holds the number.
    const int macro = station.sound.repeat_macro;
    sound_cancel_repeat(station.sound);
    return macro;
}

void station_refresh(Station& station) {
    ShellEvents* shell = station.ports.shell;
    if (!shell) return;
    shell->channels_menu_changed();
    shell->waterfall_scale_changed();
    shell->layout_changed();
}

void station_notify_error(Station& station, const std::string& text) {
    if (station.ports.notifier) station.ports.notifier->message("Vantorelle - Error", text, NoticeIcon::Error);
}

}  // namespace vantorelle
