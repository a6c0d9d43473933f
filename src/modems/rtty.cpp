#include "modems/rtty.h"

#include <algorithm>
#include <new>

#include "dsp/intmath.h"
#include "dsp/mix_scaled.h"
#include "dsp/sine.h"
#include "modems/baudot.h"

namespace vantorelle {

namespace {

constexpr int32_t kPreambleBits = 20;

struct Variant {
    int32_t submode;
    int32_t shift;  // 1/16 Hz
    double baud;
    int32_t usos;
};

constexpr Variant kVariants[] = {
    {kRttyHam45Shift170, 2720, 45.45, 1},
    {kRttyHam45Shift200, 3200, 45.45, 1},
    {kRttyDwd50Shift85, 1360, 50.0, 0},
    {kRttyDwd50Shift450, 7200, 50.0, 0},
};

RttyModem& rtty_of(ModemChannel& channel) {
    return static_cast<RttyModem&>(*channel.modem);
}

// ---- Receive ----------------------------------------------------------------------------------

// Quality the AFC needs: above what noise reaches, below a signal at the edge of copy.
constexpr int32_t kAfcGatePercent = 35;
// The AFC moves by a quarter of each bit's frequency error: a few bits to pull in, a steady hold after.
constexpr int32_t kAfcGainShift = 2;
// The quality figure lags a signal's start by a character or two; what the closed squelch held back
// that recently is printed when it opens, so the first words are not lost.
constexpr int32_t kHeldUnits = 3 * 8 * kRttyUnitsPerBit;

// The AFC search listens some 24 bits at each offset; it moves the receiver where the quality heard on
// the weaker side there is well above noise's (30 % of full, within a few percent over that long) and
// above the receiver's.
constexpr int32_t kProbeDwellUnits = 24 * kRttyUnitsPerBit;
constexpr int32_t kProbeHeard = kRttyQualityFull * 42 / 100;
constexpr int32_t kProbeMargin = kRttyQualityFull * 8 / 100;

void print_code(ModemChannel& channel, RttyModem& m, int32_t code) {
    const int32_t ch = baudot_decode(m.rx_shift, code, m.usos != 0);
    if (ch != -1) modem_put_rx_char(channel, ch);
}

void receive_unit(ModemChannel& channel, RttyModem& m) {
    RttyRxOutput out;
    rtty_rx_unit(m.rx, channel.reverse, kAfcGatePercent, out);
    const bool open = !channel.squelch_on || rtty_rx_quality_percent(m.rx) >= channel.squelch_level;
    if (open) {
        for (int32_t i = 0; i < m.held_count; ++i)
            if (static_cast<int32_t>(m.rx.unit - m.held_unit[i]) <= kHeldUnits)
                print_code(channel, m, m.held[i]);
        m.held_count = 0;
    }
    for (int32_t i = 0; i < out.count; ++i) {
        if (open) {
            print_code(channel, m, out.codes[i]);
            continue;
        }
        if (m.held_count == kRttyHeld) {
            for (int32_t j = 1; j < kRttyHeld; ++j) {
                m.held[j - 1] = m.held[j];
                m.held_unit[j - 1] = m.held_unit[j];
            }
            --m.held_count;
        }
        m.held[m.held_count] = out.codes[i];
        m.held_unit[m.held_count++] = m.rx.unit;
    }
    if (channel.afc && out.afc_ready) {
        m.afc_residue += out.afc_error;
        const int32_t move = m.afc_residue / (1 << kAfcGainShift);
        m.afc_residue -= move * (1 << kAfcGainShift);
        if (move != 0) afc_retune(channel, channel.rx_freq + move);
    }
}

// The probe's offset from the receive frequency, 1/16 Hz.
int32_t probe_offset(const RttyModem& m) {
    const int32_t baud = kSampleRate * 16 / m.bit_len;
    const int32_t offset = (m.probe_trial / 2 + 1) * baud;
    return (m.probe_trial & 1) ? -offset : offset;
}

void probe_restart(RttyModem& m) {
    if (m.probe_trial >= 0) m.probe_offset = probe_offset(m);
    m.probe_units = 0;
    m.probe_sum[0] = m.probe_sum[1] = 0;
    m.probe_count[0] = m.probe_count[1] = 0;
    rtty_rx_reset(m.probe);
}

// One soft value of the probe. After a dwell it moves on; after the last offset it moves the receiver to
// the offset that heard a keyed pair best, if clearly better than the receiver hears one. A keyed pair
// has each tone win clearly in turn: one tone alone (another signal, or this one's tone off to the side)
// wins against noise only half the time, and by no more than noise wins by the other half.
void probe_unit(ModemChannel& channel, RttyModem& m) {
    int32_t hi = 0;
    int32_t lo = 0;
    rtty_rx_probe(m.probe, hi, lo);
    const int64_t e = int64_t{hi} + lo;
    if (e > 0) {
        const int side = hi > lo ? 0 : 1;
        m.probe_sum[side] +=
            static_cast<int32_t>(((hi > lo ? hi - lo : lo - hi) * int64_t{kRttyQualityFull}) / e);
        ++m.probe_count[side];
    }
    if (++m.probe_units < kProbeDwellUnits) return;
    const int32_t n0 = m.probe_count[0], n1 = m.probe_count[1];
    if (n0 >= kProbeDwellUnits / 12 && n1 >= kProbeDwellUnits / 12) {
        const int32_t heard = std::min(m.probe_sum[0] / n0, m.probe_sum[1] / n1);
        if (heard > m.probe_best) {
            m.probe_best = heard;
            m.probe_best_offset = m.probe_offset;
        }
    }
    if (++m.probe_trial == m.probe_trials) m.probe_trial = 0;
    probe_restart(m);
    if (m.probe_trial != 0) return;
    const int32_t best = m.probe_best;
    m.probe_best = 0;
    if (best >= kProbeHeard && best >= m.rx.quality / 256 + kProbeMargin) {
        afc_retune(channel, channel.rx_freq + m.probe_best_offset);
        m.probe_trial = -1;
    }
}

// A pair of tones mixed ahead of its integrators: the chunk's samples before `to` are mixed, at centre
// `freq`, and the modem's phases are those of sample `to`. A retune takes the mixer back to the sample
// it acts from, so the products past it are mixed again at the new frequency.
struct PairAhead {
    int32_t freq = 0;
    int to = 0;
    Phase step_hi = 0;
    Phase step_lo = 0;
};

// Pieces the mixer runs ahead in: few enough retunes to waste little, long enough for its vector lanes.
constexpr int kMixAhead = 128;

void pair_tune(PairAhead& a, int32_t freq, int32_t h) {
    a.freq = freq;
    a.step_hi = phase_step(freq + h);
    a.step_lo = phase_step(freq) - phase_step(h);
}

void pair_back(PairAhead& a, Phase& hi, Phase& lo, int pos) {
    const auto back = static_cast<uint32_t>(a.to - pos);
    hi -= back * a.step_hi;
    lo -= back * a.step_lo;
    a.to = pos;
}

void pair_mix(PairAhead& a, RttyRx& rx, Phase& hi, Phase& lo, const int16_t* chunk, int need, int n) {
    if (a.to >= need) return;
    const int end = std::min(n, std::max(need, a.to + kMixAhead));
    mix_pair_interleaved(chunk + a.to, end - a.to, hi, a.step_hi, lo, a.step_lo, 15,
                         rtty_rx_line(rx) + 4 * a.to);
    a.to = end;
}

int rtty_rx_process(ModemChannel& channel, const int16_t* samples, int count) {
    RttyModem& m = rtty_of(channel);
    const int32_t h = m.shift >> 1;
    for (int done = 0; done < count;) {
        const int n = std::min(count - done, static_cast<int>(kRttyChunk));
        const int16_t* chunk = samples + done;
        PairAhead rx;
        pair_tune(rx, channel.rx_freq, h);
        PairAhead probe;
        bool probing = m.probe_trial >= 0;
        if (probing) pair_tune(probe, channel.rx_freq + m.probe_offset, h);
        for (int pos = 0; pos < n;) {
            // Up to the next soft value of either integrator: a retune acts from the sample after it.
            int len = std::min(n - pos, m.rx.countdown);
            if (probing) len = std::min(len, m.probe.countdown);
            pair_mix(rx, m.rx, m.phase_hi, m.phase_lo, chunk, pos + len, n);
            if (probing) {
                pair_mix(probe, m.probe, m.probe_hi, m.probe_lo, chunk, pos + len, n);
                if (rtty_rx_integrate(m.probe, len)) probe_unit(channel, m);
            } else {
                m.probe.taken = pos + len;
            }
            const bool due = rtty_rx_integrate(m.rx, len);
            pos += len;
            if (due) {
                receive_unit(channel, m);
                // The search runs while AFC is on and the receiver hears nothing it could follow.
                const bool search =
                    channel.afc && m.probe_trials > 0 && rtty_rx_quality_percent(m.rx) < kAfcGatePercent;
                if (search && m.probe_trial < 0) {
                    m.probe_trial = 0;
                    m.probe_best = 0;
                    probe_restart(m);
                } else if (!search) {
                    m.probe_trial = -1;
                }
            }
            if (channel.rx_freq != rx.freq) {
                pair_back(rx, m.phase_hi, m.phase_lo, pos);
                pair_tune(rx, channel.rx_freq, h);
            }
            const bool now = m.probe_trial >= 0;
            const int32_t centre = channel.rx_freq + m.probe_offset;
            if (probing && (!now || centre != probe.freq)) pair_back(probe, m.probe_hi, m.probe_lo, pos);
            if (now && (!probing || centre != probe.freq)) {
                probe.to = pos;
                pair_tune(probe, centre, h);
            }
            probing = now;
        }
        rtty_rx_chunk_end(m.rx);
        if (probing) {
            rtty_rx_chunk_end(m.probe);
        } else {
            m.probe.taken = 0;
        }
        done += n;
    }
    return 0;
}

void rtty_rx_init(ModemChannel& channel) {
    RttyModem& m = rtty_of(channel);
    m.rx_shift = kBaudotLetters;
    m.tx_shift = kBaudotLetters;
    m.afc_residue = 0;
    m.held_count = 0;
    m.probe_trial = -1;
    rtty_rx_reset(m.rx);
}

// ---- Transmit ---------------------------------------------------------------------------------

// One bit (1 mark, 0 space) lasting `samples`, at most 2000; reverse swaps the tones.
void send_bit(ModemChannel& channel, RttyModem& m, int32_t bit, int32_t samples) {
    if (channel.reverse) bit ^= 1;
    ModemSound& snd = *channel.context.sound;
    ModemSignalling* trx = channel.context.trx;
    if (modem_line_code(channel) != kLineCodeNone) {
        // The transceiver's tone 0 is the lower tone, mark.
        trx->send_symbol(bit ? 0 : 1, samples);
        return;
    }
    const int32_t tone = channel.tx_freq + (bit ? (-m.shift) >> 1 : m.shift >> 1);
    const Phase step = phase_step(tone);
    int16_t* out = snd.tx_buffer.data();
    Phase phase = m.phase_hi;
    for (int32_t i = 0; i < samples; ++i) {
        out[i] = static_cast<int16_t>(sine_q15(phase) >> 1);
        phase += step;
    }
    m.phase_hi = phase;
    snd.write_scaled(out, samples);
}

// One character frame, then the echo of what a receiver prints for it (which tracks rx_shift).
void send_code(ModemChannel& channel, RttyModem& m, int32_t code) {
    send_bit(channel, m, 0, m.bit_len);
    for (int32_t i = 0; i < 5; ++i) send_bit(channel, m, (code >> i) & 1, m.bit_len);
    send_bit(channel, m, 1, m.stop_len);
    const int32_t e = baudot_decode(m.rx_shift, code, m.usos != 0);
    if (e != -1) modem_echo_tx_char(channel, e);
}

void send_character(ModemChannel& channel, RttyModem& m, int c) {
    if (c == ' ') {
        if (m.usos) {
            send_code(channel, m, kBaudotLtrs);
            m.tx_shift = kBaudotLetters;
        }
        send_code(channel, m, kBaudotSpace);
        m.after_space = 1;
        return;
    }
    // A character beyond 8 bits has no code; its low byte would send another character.
    if (c < 0 || c > 0xFF) return;
    const int32_t e = baudot_encode(c);
    if (e == -1) return;
    if ((e & m.tx_shift) == 0) {
        if (m.tx_shift == kBaudotLetters) {
            send_code(channel, m, kBaudotFigs);
            m.tx_shift = kBaudotFigures;
        } else {
            send_code(channel, m, kBaudotLtrs);
            m.tx_shift = kBaudotLetters;
        }
    } else if (m.after_space && (e & kBaudotLetters) == 0) {
        // Most receivers drop to letters on a space whatever the submode says; FIGS again keeps "4 8" whole.
        send_code(channel, m, kBaudotFigs);
    }
    // Characters in both columns (CR, LF, NUL, H) print alike in either shift and leave the question open.
    if ((e & kBaudotLetters) == 0 || (e & kBaudotFigures) == 0) m.after_space = 0;
    send_code(channel, m, e & kBaudotCodeMask);
}

int rtty_tx_process(ModemChannel& channel) {
    RttyModem& m = rtty_of(channel);
    if (m.preamble_left > 0) {
        --m.preamble_left;
        send_bit(channel, m, 1, m.bit_len);
        // A receiver that noise left in figures would print the first letters as figures.
        if (m.preamble_left == 0) send_code(channel, m, kBaudotLtrs);
        return 0;
    }
    const int c = modem_get_tx_char(channel);
    if (c == -1) {
        if (channel.stop_request) return -1;
        send_code(channel, m, kBaudotLtrs);  // idle: prints nothing
        m.tx_shift = kBaudotLetters;
        return 0;
    }
    send_character(channel, m, c);
    return 0;
}

void rtty_tx_init(ModemChannel& channel) {
    RttyModem& m = rtty_of(channel);
    m.rx_shift = kBaudotLetters;
    m.tx_shift = kBaudotLetters;
    m.preamble_left = kPreambleBits;
    m.after_space = 0;
    ModemSignalling* trx = channel.context.trx;
    if (modem_line_code(channel) != kLineCodeNone)
        trx->announce_tones(std::max(channel.tx_freq - (m.shift >> 1), 0), m.shift);
}

void rtty_destroy(ModemChannel& channel) {
    channel.modem_ops = ModemOps{};
    channel.modem.reset();
}

}  // namespace

bool rtty_create(ModemChannel& channel) {
    const Variant* v = &kVariants[0];
    for (const Variant& candidate : kVariants)
        if (candidate.submode == channel.submode) v = &candidate;
    try {
        // Everything is built into a local record first, so a failure frees it and installs nothing.
        auto m = std::make_unique<RttyModem>();
        m->shift = v->shift;
        m->bit_len = static_cast<int32_t>(8000.0 / v->baud + 0.5);
        m->stop_len = static_cast<int32_t>(12000.0 / v->baud + 0.5);
        m->usos = v->usos;
        if (!rtty_rx_create(m->rx, m->bit_len) || !rtty_rx_create(m->probe, m->bit_len)) return false;
        // Offsets a whole number of bauds out, as far as half the shift.
        m->probe_trials = 2 * ((m->shift / 2) / (kSampleRate * 16 / m->bit_len));
        channel.modem = std::move(m);
    } catch (const std::bad_alloc&) {
        return false;
    }
    channel.submode = v->submode;
    channel.bandwidth = v->shift;
    channel.modem_ops = ModemOps{rtty_tx_init, rtty_rx_init, rtty_tx_process, rtty_rx_process, rtty_destroy};
    return true;
}

}  // namespace vantorelle
