#include "modems/throb.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#include "dsp/sine.h"

namespace vantorelle {

namespace {

constexpr int kDecimation = 32;  // 8000 Hz down to 250 Hz
constexpr int kPreambleSymbols = 4;
constexpr int kThrobShiftEntry = 5;  // THROB: the next symbol is one of the shifted characters
constexpr int kThrobSpaceEntry = 44;

constexpr int32_t kThrobOffsets[9] = {-512, -384, -256, -128, 0, 128, 256, 384, 512};
constexpr int32_t kThrobOffsets4[9] = {-1024, -768, -512, -256, 0, 256, 512, 768, 1024};
constexpr int32_t kThrobxOffsets[11] = {-625, -500, -375, -250, -125, 0, 125, 250, 375, 500, 625};
constexpr int32_t kThrobxOffsets4[11] = {-1250, -1000, -750, -500, -250, 0, 250, 500, 750, 1000, 1250};

constexpr ThrobSymbol kThrobTable[45] = {
    {0, 5, 5},    {u'A', 4, 5}, {u'B', 1, 2}, {u'C', 1, 3}, {u'D', 1, 4},  {0, 4, 6},    {u'F', 1, 5},
    {u'G', 1, 6}, {u'H', 1, 7}, {u'I', 3, 7}, {u'J', 1, 8}, {u'K', 2, 3},  {u'L', 2, 4}, {u'M', 2, 8},
    {u'N', 2, 5}, {u'O', 5, 6}, {u'P', 2, 6}, {u'Q', 2, 9}, {u'R', 3, 4},  {u'S', 3, 5}, {u'T', 1, 9},
    {u'U', 3, 6}, {u'V', 8, 9}, {u'W', 3, 8}, {u'X', 3, 3}, {u'Y', 2, 2},  {u'Z', 1, 1}, {u'1', 3, 9},
    {u'2', 4, 7}, {u'3', 4, 8}, {u'4', 4, 9}, {u'5', 5, 7}, {u'6', 5, 8},  {u'7', 5, 9}, {u'8', 6, 7},
    {u'9', 6, 8}, {u'0', 6, 9}, {u',', 7, 8}, {u'.', 7, 9}, {u'\'', 8, 8}, {u'/', 7, 7}, {u')', 6, 6},
    {u'(', 4, 4}, {u'E', 9, 9}, {u' ', 2, 7},
};

constexpr ThrobSymbol kThrobxTable[55] = {
    {0, 6, 11},    {u' ', 1, 6},  {u'A', 2, 6},  {u'B', 2, 5},  {u'C', 2, 7},   {u'D', 2, 8},   {u'E', 5, 6},
    {u'F', 2, 9},  {u'G', 2, 10}, {u'H', 4, 8},  {u'I', 4, 6},  {u'J', 2, 11},  {u'K', 3, 4},   {u'L', 3, 5},
    {u'M', 3, 6},  {u'N', 6, 9},  {u'O', 6, 10}, {u'P', 3, 7},  {u'Q', 3, 8},   {u'R', 3, 9},   {u'S', 6, 8},
    {u'T', 6, 7},  {u'U', 3, 10}, {u'V', 3, 11}, {u'W', 4, 5},  {u'X', 4, 7},   {u'Y', 4, 9},   {u'Z', 4, 10},
    {u'1', 1, 2},  {u'2', 1, 3},  {u'3', 1, 4},  {u'4', 1, 5},  {u'5', 1, 7},   {u'6', 1, 8},   {u'7', 1, 9},
    {u'8', 1, 10}, {u'9', 2, 3},  {u'0', 2, 4},  {u',', 4, 11}, {u'.', 5, 7},   {u'\'', 5, 8},  {u'/', 5, 9},
    {u')', 5, 10}, {u'(', 5, 11}, {u'#', 7, 8},  {u'"', 7, 9},  {u'+', 7, 10},  {u'-', 7, 11},  {u';', 8, 9},
    {u':', 8, 10}, {u'?', 8, 11}, {u'!', 9, 10}, {u'@', 9, 11}, {u'=', 10, 11}, {u'\n', 1, 11},
};

// THROB shifted characters: the entry sent after the shift symbol.
struct ShiftedChar {
    char16_t ch;
    int entry;
};
constexpr ShiftedChar kThrobShifted[] = {{u'\n', 0}, {u'\r', 0}, {u'=', 9}, {u'?', 20}, {u'@', 13}};

ThrobModem& throb_of(ModemChannel& channel) {
    return static_cast<ThrobModem&>(*channel.modem);
}

// ---- Receive ----------------------------------------------------------------------------------

void swap_idle_space(ThrobModem& m) {
    if (m.throbx) std::swap(m.idle_entry, m.space_entry);
}

void decode_pair(ModemChannel& channel, ThrobModem& m, int a, int b) {
    if (!m.throbx) {
        if (m.shift) {
            m.shift = 0;
            int ch = 0;
            if (a == 1 && b == 9) ch = u'?';
            if (a == 2 && b == 8) ch = u'@';
            if (a == 3 && b == 7) ch = u'=';
            if (a == 5 && b == 5) ch = u'\n';
            if (ch) modem_put_rx_char(channel, ch);
            return;
        }
        if (a == 4 && b == 6) {
            m.shift = 1;
            return;
        }
    }
    int entry = -1;
    for (int k = 0; k < m.entries; ++k) {
        if (m.table[k].lower == a && m.table[k].higher == b) {
            entry = k;
            break;
        }
    }
    if (entry < 0) return;
    if (!m.throbx || (entry != m.idle_entry && entry != m.space_entry)) {
        const int ch = m.table[entry].ch;
        if (ch) modem_put_rx_char(channel, ch);
        m.last_char = ch;
        return;
    }
    // THROBX idle and space alternate on the air; a run of them prints one space.
    if (m.last_char != 0 && m.last_char != u' ') {
        modem_put_rx_char(channel, u' ');
        m.last_char = u' ';
    } else {
        m.last_char = 0;
    }
    swap_idle_space(m);
}

// Quality below which a symbol neither moves AFC nor (squelch off or not) counts as the signal.
constexpr int32_t kAfcQuality = 55;

void on_decision(ModemChannel& channel, ThrobModem& m, const ThrobDecision& in) {
    // Until AFC holds a signal, the error is measured up to a spacing away, and a lone tone halfway
    // beside the centre is the preamble's idle; once it holds, the narrower measure is less noisy and
    // such a tone is data, measured like any other.
    ThrobDecision d = in;
    // The idle readings while searching, kept through the preamble, as the average over all tones
    // may stand clear of noise only after it; their mean outvotes a stray reading on a data symbol.
    if (channel.afc && m.locked == 0 && d.idle_valid) {
        if (m.idle_count == 64) {  // a long run of them: halved, so the sum stays in range
            m.idle_sum /= 2;
            m.idle_count /= 2;
        }
        m.idle_sum += d.idle_error;
        ++m.idle_count;
        m.idle_age = 0;
    } else if (m.idle_age < kThrobIdleMemory && ++m.idle_age == kThrobIdleMemory) {
        m.idle_sum = m.idle_count = 0;
    }
    if (channel.afc && m.locked == 0) {
        d.freq_error = d.idle_valid ? d.idle_error : d.far_error;
        d.freq_valid = d.freq_valid || d.idle_valid;
    }
    int lo = d.lo;
    int hi = d.hi;
    if (channel.reverse) {
        const int mirrored_lo = m.tones - 1 - hi;
        hi = m.tones - 1 - lo;
        lo = mirrored_lo;
    }
    // With AFC on, a symbol measured more than a quarter spacing off is still being pulled in: its
    // tones fall between the correlators, and what they say is not trusted.
    const int32_t spacing = (m.offsets[1] - m.offsets[0]) * 16;  // 1/256 Hz
    const bool pulling = channel.afc && ((d.freq_valid && 4 * std::abs(d.freq_error) > spacing) ||
                                         (d.wide_valid && 4 * std::abs(d.wide_error) > spacing));
    const bool open = d.heard && !pulling && (!channel.squelch_on || d.quality >= channel.squelch_level);
    if (open) decode_pair(channel, m, lo + 1, hi + 1);

    if (!channel.afc) return;
    // A lone tone read beside the centre is far off, where the whole symbol's figure reads low: the
    // sub-windows' figure says whether it is clear.
    const bool beside = m.locked == 0 && d.idle_valid;
    if (d.freq_valid && (beside ? std::max(d.quality, d.far_quality) : d.quality) >= kAfcQuality) {
        // Half the error at first pulls a signal in within the preamble; once it has held a while,
        // an eighth keeps the noise of each measurement out of the frequency.
        m.locked = std::min(m.locked + 1, 8);
        m.afc_residue += m.locked < 8 ? d.freq_error / 2 : d.freq_error / 8;
    } else {
        m.locked = 0;
        // A signal too weak or too far off for its tones to be told: the average over all tones
        // pulls it nearer, half its error at a time, the average restarting after each move.
        if (!d.wide_valid || 8 * std::abs(d.wide_error) <= spacing) return;
        // Near half a spacing off, that average cannot tell which way the tones lie (its turn is the
        // same a spacing the other way); the idle readings can.
        int32_t error = d.wide_error;
        if (8 * std::abs(error) > 3 * spacing && m.idle_count > 0 && (m.idle_sum < 0) != (error < 0))
            error += error < 0 ? spacing : -spacing;
        m.afc_residue += error / 2;
        m.idle_sum = m.idle_count = 0;
        m.idle_age = kThrobIdleMemory;
        throb_rx_retuned(m.rx);
    }
    // The steps are gathered finer than the receive frequency moves, so small errors still count.
    const int32_t step = m.afc_residue / 16;
    m.afc_residue -= step * 16;
    afc_retune(channel, channel.rx_freq + step);
}

int throb_rx_process(ModemChannel& channel, const int16_t* samples, int count) {
    ThrobModem& m = throb_of(channel);
    ThrobDecision d;
    for (int s = 0; s < count;) {
        bool decided = false;
        s += throb_rx_feed(m.rx, samples + s, count - s, channel.rx_freq, d, decided);
        if (decided) on_decision(channel, m, d);
    }
    return 0;
}

void throb_rx_init(ModemChannel& channel) {
    ThrobModem& m = throb_of(channel);
    throb_rx_reset(m.rx);
    m.last_char = 0;
    m.shift = 0;
    m.locked = 0;
    m.afc_residue = 0;
    m.idle_sum = m.idle_count = 0;
    m.idle_age = kThrobIdleMemory;
}

// ---- Transmit ---------------------------------------------------------------------------------

void send_entry(ModemChannel& channel, ThrobModem& m, int k) {
    if (k < 0 || k >= m.entries) return;
    const int a = m.table[k].lower;
    const int b = m.table[k].higher;
    const int i = channel.reverse ? m.tones - a : a - 1;
    const int j = channel.reverse ? m.tones - b : b - 1;
    ModemSound& snd = *channel.context.sound;
    ModemSignalling* trx = channel.context.trx;
    if (modem_line_code(channel) != kLineCodeNone) {
        const int quarter = m.symbol_len / 4;
        trx->send_symbol(i, quarter);
        trx->send_symbol(j, quarter);
        trx->send_symbol(i, quarter);
        trx->send_symbol(j, quarter);
        return;
    }
    const int32_t t = channel.tx_freq;
    const Phase step1 = phase_step(t + m.offsets[i]);
    const Phase step2 = phase_step(t + m.offsets[j]);
    Phase phase1 = 0;
    Phase phase2 = 0;
    int16_t* out = snd.tx_buffer.data() + snd.pending_total;
    for (int32_t n = 0; n < m.symbol_len; ++n) {
        const int32_t tone = (sine_q15(phase1) + sine_q15(phase2)) >> 1;
        out[n] = static_cast<int16_t>((tone * m.pulse[static_cast<std::size_t>(n)]) >> 16);
        phase1 += step1;
        phase2 += step2;
    }
    if (snd.pending_total != 0) {
        snd.pending_total += m.symbol_len;
        return;
    }
    snd.pending_total = m.symbol_len;
    snd.pending_done = std::min(snd.block_bytes / 2, m.symbol_len);
    snd.write_scaled(snd.tx_buffer.data(), snd.pending_done);
}

void reset_idle_space(ThrobModem& m) {
    m.idle_entry = 0;
    m.space_entry = m.throbx ? 1 : kThrobSpaceEntry;
}

int throb_tx_process(ModemChannel& channel) {
    ThrobModem& m = throb_of(channel);
    ModemSound& snd = *channel.context.sound;
    if (snd.pending_done < snd.pending_total) {
        const int n = std::min(snd.pending_total - snd.pending_done, snd.block_bytes / 2);
        snd.write_scaled(snd.tx_buffer.data() + snd.pending_done, n);
        snd.pending_done += n;
        if (snd.pending_done >= snd.pending_total) {
            snd.pending_done = 0;
            snd.pending_total = 0;
            if (m.ending) return -1;
        }
        return 0;
    }
    if (m.preamble > 0) {
        send_entry(channel, m, m.idle_entry);
        --m.preamble;
        swap_idle_space(m);
        return 0;
    }
    int c = modem_get_tx_char(channel);
    if (c < 0) {
        // THROBX closes on the idle pair itself: after an odd number of idles and spaces the alternating
        // entry is the space pair (1,6), which a peer prints as a space with stray characters after it.
        if (channel.stop_request) reset_idle_space(m);
        send_entry(channel, m, m.idle_entry);
        if (channel.stop_request) {
            m.ending = 1;
            return snd.pending_done == snd.pending_total ? -1 : 0;
        }
        swap_idle_space(m);
        return 0;
    }
    if (!m.throbx) {
        for (const ShiftedChar& s : kThrobShifted) {
            if (s.ch != c) continue;
            send_entry(channel, m, kThrobShiftEntry);
            send_entry(channel, m, s.entry);
            modem_echo_tx_char(channel, c);
            return 0;
        }
    }
    if (c >= u'a' && c <= u'z') c -= u'a' - u'A';
    int entry = -1;
    for (int k = 0; k < m.entries; ++k)
        if (m.table[k].ch != 0 && m.table[k].ch == c) entry = k;
    if (c == u' ' || entry < 0) {
        send_entry(channel, m, m.space_entry);
        swap_idle_space(m);
    } else {
        send_entry(channel, m, entry);
    }
    modem_echo_tx_char(channel, c);
    return 0;
}

void throb_tx_init(ModemChannel& channel) {
    ThrobModem& m = throb_of(channel);
    m.preamble = kPreambleSymbols;
    m.ending = 0;
    reset_idle_space(m);
    ModemSignalling* trx = channel.context.trx;
    if (modem_line_code(channel) != kLineCodeNone) {
        const int32_t spacing = m.offsets[1] - m.offsets[0];
        trx->announce_tones(channel.tx_freq - ((m.tones - 1) >> 1) * spacing, spacing);
    }
}

void throb_destroy(ModemChannel& channel) {
    channel.modem_ops = ModemOps{};
    channel.modem.reset();
}

}  // namespace

bool throb_create(ModemChannel& channel) {
    const bool throbx = channel.mode == kModeThrobx;
    if (!throbx && channel.mode != kModeThrob) return false;
    int32_t submode = channel.submode == 0 ? kThrob2Tps : channel.submode;
    int32_t symbol_len;
    switch (submode) {
        case kThrob1Tps:
            symbol_len = 8192;
            break;
        case kThrob2Tps:
            symbol_len = 4096;
            break;
        case kThrob4Tps:
            symbol_len = 2048;
            break;
        default:
            return false;
    }
    const bool fast = submode == kThrob4Tps;
    const int32_t n = symbol_len / kDecimation;
    try {
        // Everything is built into a local record first, so a failure frees it and installs nothing.
        auto m = std::make_unique<ThrobModem>();
        m->throbx = throbx;
        m->symbol_len = symbol_len;
        m->n = n;
        m->tones = throbx ? 11 : 9;
        m->entries = throbx ? 55 : 45;
        m->table = throbx ? kThrobxTable : kThrobTable;
        m->offsets =
            throbx ? (fast ? kThrobxOffsets4 : kThrobxOffsets) : (fast ? kThrobOffsets4 : kThrobOffsets);
        ThrobRxParams rp;
        rp.n = n;
        rp.tones = m->tones;
        rp.offsets = m->offsets;
        rp.raised_cosine = fast;
        rp.singles = !throbx;
        rp.cutoff = throbx ? (fast ? 0.01175 : 0.005875) : (fast ? 0.009 : 0.0045);
        if (!throb_rx_create(m->rx, rp)) return false;

        const std::vector<double> pulse = throb_pulse_shape(symbol_len, fast);
        m->pulse = coef_to_q15(pulse.data(), symbol_len);
        if (m->pulse.size() != static_cast<std::size_t>(symbol_len)) return false;
        reset_idle_space(*m);
        channel.modem = std::move(m);
    } catch (const std::bad_alloc&) {
        return false;
    }
    channel.submode = submode;
    channel.reverse = false;
    channel.bandwidth = 0;
    channel.modem_ops =
        ModemOps{throb_tx_init, throb_rx_init, throb_tx_process, throb_rx_process, throb_destroy};
    return true;
}

}  // namespace vantorelle
