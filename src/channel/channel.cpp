/*
 * Runs a channel's settings, its modem changes and its character traffic. Received and echoed
 * characters go through deliver to the receive pane and the log; while that pane has focus they
 * wait in the deferred buffer until channel_flush_deferred replays them. Text to send is pulled
 * from the transmit pane one character at a time, with tx_pos marking how far it has got. Mode
 * changes are refused during a transmission, and otherwise rebuild the modem before the host is
 * told. Panes must be attached before characters can be shown or sent.
 */
#include "channel/channel.h"

#include <array>
#include <cmath>
#include <new>

#include "dsp/sine.h"
#include "modems/modem_factory.h"
#include "platform/pane_host.h"
#include "platform/text_pane.h"

namespace vantorelle {
namespace {

constexpr char16_t kCr = 13;
constexpr char16_t kLf = 10;
constexpr char16_t kBs = 8;

void append_line_break(TextPane& pane) { pane.append(u"\r\n"); }

void display(Channel& channel, int ch, int dir);

// Stores direction first, then character, the order channel_flush_deferred reads them in. Once the
// buffer is full, further characters are dropped from the display, though deliver still logs them.
void hold_back(Channel& channel, int ch, int dir) {
    if (channel.deferred_count >= channel.deferred_capacity) return;
    channel.deferred[static_cast<std::size_t>(channel.deferred_count)] = dir;
    channel.deferred[static_cast<std::size_t>(channel.deferred_count) + 1] = ch;
    channel.deferred_count += 2;
    // Tells the host as the last pair goes in, before anything is lost: with 65536 ints, that is
    // on the 32768th pair.
    if (channel.deferred_count >= channel.deferred_capacity && channel.host) channel.host->deferred_full(channel);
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
        // CR followed by LF makes one break, while CR CR or LF LF makes two.
        if (!(c == kLf && channel.last_char == kCr)) append_line_break(*pane);
        channel.last_char = c;
        channel.last_dir = dir;
        return;
    }
    // Received and transmitted text get separate lines; no break is added when the last character
    // already ended one.
    if (dir != channel.last_dir && channel.last_char != kCr && channel.last_char != kLf) append_line_break(*pane);
    channel.last_dir = dir;
    channel.last_char = c;
    if (c == kBs) {
        if (length_before > 0) pane->remove(length_before - 1, 1);
    } else if (c >= 32) {
        pane->append(std::u16string_view(&c, 1));
    }
    // CR and LF have returned above, so the host never gets them here, but it does get backspace
    // and other control codes.
    if (channel.pane_layout == 0 && channel.host) channel.host->summary_char(channel, c);
}

// Logs at once even when the pane is missing or has focus. The log frequency follows the
// direction: rx_freq for 0, tx_freq otherwise.
void deliver(Channel& channel, int ch, int dir) {
    display(channel, ch, dir);
    receive_log_write(channel.log, channel_log_text(ch), dir, dir == 0 ? channel.rx_freq : channel.tx_freq);
}

}  // namespace

// Leaves the host, the station, the modem with its entry points and the deferred buffer's storage
// as they are. Both pane pointers become null, so channel_attach_panes has to come afterwards.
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

// With either pane null it returns 0 and changes nothing.
int channel_attach_panes(Channel& channel, TextPane* rx_pane, TextPane* tx_pane, SndModem* sound) {
    if (!rx_pane || !tx_pane) return 0;
    channel.rx_pane = rx_pane;
    channel.tx_pane = tx_pane;
    channel.sound = sound;
    // Taken from the real buffer, so hold_back stays within it; an empty buffer gives 0 and
    // nothing is held back.
    channel.deferred_capacity = static_cast<int32_t>(channel.deferred.size());
    channel.deferred_count = 0;
    return 1;
}

void channel_switch_modem(Channel& channel) {
    channel.state = kReceive;
    // The old modem's destroy runs while its record still exists; the entry points are then
    // cleared so none of them outlives that record.
    if (channel.modem_ops.destroy) {
        channel.modem_ops.destroy(channel);
        channel.modem_ops = ModemOps{};
    }
    channel.modem.reset();
    // The glyph source is the station's at the time the modem is built.
    channel.context.glyphs = channel.host ? channel.host->glyphs() : nullptr;
    modem_construct(channel);
    if (channel.modem_ops.rx_init) channel.modem_ops.rx_init(channel);
}

// Tuning, aborted and flushing count as transmitting too; a null channel does not.
bool channel_is_transmitting(const Channel* channel) {
    return channel && channel->state != kPaused && channel->state != kReceive;
}

void channel_set_mode(Channel& channel, ModeId mode) {
    // Choosing the current mode again returns here, so it neither rebuilds the modem nor resets
    // the submode.
    if (channel_is_transmitting(&channel) || mode == channel.mode || !mode_has_modem(mode)) return;
    channel.mode = mode;
    channel.submode = 0;
    channel_switch_modem(channel);
    if (channel.host) channel.host->mode_changed(channel);
}

void channel_set_submode(Channel& channel, int32_t submode) {
    if (channel_is_transmitting(&channel) || submode == channel.submode) return;
    channel.submode = submode;
    channel_switch_modem(channel);
    if (channel.host) channel.host->mode_changed(channel);
}

void channel_retune(Channel& channel, int32_t freq) {
    channel.rx_freq = freq;
    if (!channel.tx_lock) channel.tx_freq = freq;
}

// Rounds to the nearest sixteenth: 1000.05 Hz is 16000.8 units and becomes 16001.
int32_t frequency_units(double hz) { return static_cast<int32_t>(std::lround(hz * 16.0)); }

void channel_set_tx_lock(Channel& channel, bool on) {
    // Releasing the lock brings the transmit frequency back to the receive frequency at once,
    // without waiting for the next retune.
    if (!on) channel.tx_freq = channel.rx_freq;
    channel.tx_lock = on;
}

void channel_put_rx_char(Channel& channel, int ch) { deliver(channel, ch, 0); }

void channel_echo_tx_char(Channel& channel, int ch) { deliver(channel, ch, 1); }

// Returns -1 when there is nothing to send: no pane, no unsent text, or an end marker, which is
// itself never sent.
int channel_get_tx_char(Channel& channel) {
    TextPane* pane = channel.tx_pane;
    if (!pane) return -1;
    const int n = pane->length();
    if (channel.tx_pos >= n) {
        // If the text was shortened behind the position, say from 10 characters to 6 with tx_pos
        // at 10, this pulls it back to 6 so that the next one typed is sent.
        channel.tx_pos = n;
        return -1;
    }
    const char16_t c = pane->char_at(channel.tx_pos);
    pane->caret_to_end();
    // Advancing before the marker test means that text kept after an end marker is read from the
    // character following it.
    channel.tx_pos += 1;
    if (c != kEndMarkerKeep && c != kEndMarkerClear) return c;
    if (channel.host) channel.host->end_marker(channel);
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
    // Otherwise an LF arriving after the clear could be swallowed as the second half of a CR
    // already erased.
    channel.last_char = 0;
    channel.last_dir = 0;
}

void channel_clear_tx(Channel& channel) {
    if (channel.tx_pane) channel.tx_pane->clear();
    channel.tx_pos = 0;
}

// Replays through display and not deliver, because these characters were logged when they arrived.
void channel_flush_deferred(Channel& channel) {
    // Entries are read ahead of any that a still-focused pane would hold back again, so compacting
    // in place is safe.
    const int count = channel.deferred_count;
    channel.deferred_count = 0;
    for (int i = 0; i + 1 < count; i += 2)
        display(channel, channel.deferred[static_cast<std::size_t>(i) + 1], channel.deferred[static_cast<std::size_t>(i)]);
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
    // Tab, LF and CR have empty names and so are logged as themselves, while 7 becomes <BEL>.
    if (ch >= 0 && ch < 32 && !kNames[static_cast<std::size_t>(ch)].empty())
        return std::u16string(kNames[static_cast<std::size_t>(ch)]);
    return std::u16string(1, static_cast<char16_t>(ch));
}

}  // namespace vantorelle
