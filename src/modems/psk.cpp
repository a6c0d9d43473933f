#include "modems/psk.h"

#include <cmath>
#include <new>
#include <numbers>

#include "dsp/fir_tables.h"
#include "dsp/intmath.h"
#include "dsp/sine.h"
#include "modems/varicode.h"

namespace vantorelle {

namespace {

constexpr int kFilterTaps = 64;
constexpr int kClockBins = 16;            // decision samples per symbol
constexpr int32_t kClockStep = 0x100000;  // one sixteenth of a symbol on the 24-bit clock
constexpr int kPreambleSymbols = 32;      // one fade-in and 31 reversals
constexpr int kPostambleSymbols = 31;     // no phase change, then the fade-out
constexpr int kQpskFlushBits = 5;         // zeros that push the last character through the decoder

// Convolutional code of QPSK31: constraint length 5, generator polynomials 23 and 25.
constexpr int kCodeK = 5;
constexpr int kCodePoly1 = 23;
constexpr int kCodePoly2 = 25;

PskModem& psk_of(ModemChannel& channel) {
    return static_cast<PskModem&>(*channel.modem);
}

// ---- Receive ----------------------------------------------------------------------------------

void receive_bit(ModemChannel& channel, PskModem& m, uint32_t bit) {
    m.varicode_reg = (m.varicode_reg << 1) | bit;
    if ((m.varicode_reg & 3u) != 0) return;
    const int ch = varicode_lookup(m.varicode_reg >> 2);
    if (ch >= 0) modem_put_rx_char(channel, ch);
    m.varicode_reg = 0;
}

// The decoder sees every decision, also while the squelch is closed, so that the last bits of a
// transmission (which leave the decoder some 60 symbols late) still come out when the squelch closes
// on the postamble; a decoded bit goes on only if the squelch was open when its symbol was decided.
void receive_qpsk_symbol(ModemChannel& channel, PskModem& m, uint32_t r, bool open) {
    m.open_history = (m.open_history << 1) | (open ? 1u : 0u);
    if (channel.reverse) r = (0u - r) & 3u;
    const uint8_t soft[2] = {static_cast<uint8_t>((r & 1u) ? 255 : 0),
                             static_cast<uint8_t>((r & 2u) ? 0 : 255)};
    const int byte = viterbi_decode(*m.decoder, soft, nullptr);
    if (byte < 0) return;
    // The oldest of the 8 bits was decided `depth` calls ago, the newest 7 calls later.
    const int depth = m.decoder->depth;
    for (int b = 7; b >= 0; --b) {
        const bool passed = !channel.squelch_on || ((m.open_history >> (depth - 7 + b)) & 1u);
        if (passed) receive_bit(channel, m, (static_cast<uint32_t>(byte) >> b) & 1u);
    }
}

void decide_symbol(ModemChannel& channel, PskModem& m, int32_t z_re, int32_t z_im) {
    const int32_t angle = phase_diff(ComplexI32{m.prev_re, m.prev_im}, ComplexI32{z_re, z_im});
    const uint32_t theta = static_cast<uint32_t>(angle) & 0xFFFFu;  // 0..65535, as angle + 65536 if negative
    // v: the phase change rounded to the nearest decision point; r: that point (0 no change, 2 reversal).
    uint32_t v;
    uint32_t r;
    if (m.qpsk) {
        v = (theta + 8192u) & 0xFFFFu;
        r = v >> 14;
    } else {
        v = (theta + 16384u) & 0xFFFFu;
        r = (v >> 14) & 2u;
    }

    if (channel.squelch_on) {
        // The phase change times 2 or 4 folds every clean symbol onto angle 0.
        const uint32_t t = theta << (m.qpsk ? 18 : 17);
        m.quality_c = m.quality_c - (m.quality_c >> 6) + (sine_q15(t + (1u << 30)) >> 6);
        m.quality_s = m.quality_s - (m.quality_s >> 6) + (sine_q15(t) >> 6);
        m.dcd_reg = (m.dcd_reg << 2) | r;
        if (m.dcd_reg == 0) {
            m.dcd = 0;
            m.quality_c = 0;
            m.quality_s = 0;
        } else if (m.dcd_reg == 0xAAAAAAAAu) {  // sixteen reversals: the preamble
            m.dcd = 1;
            m.quality_c = 32767;
            m.quality_s = 0;
        } else {
            const int64_t level = channel.squelch_level;
            const int64_t power = int64_t{m.quality_c} * m.quality_c + int64_t{m.quality_s} * m.quality_s;
            m.dcd = power > level * level * 107374 ? 1 : 0;
        }
    }

    const bool open = !channel.squelch_on || m.dcd;
    if (m.qpsk) receive_qpsk_symbol(channel, m, r, open);
    if (open) {
        if (!m.qpsk) receive_bit(channel, m, r == 0 ? 1u : 0u);
        if (channel.afc) {
            // The sign of the residual phase drift: each symbol nudges the frequency toward the signal.
            int32_t e = static_cast<int32_t>((v << (m.qpsk ? 2 : 1)) & 0xFFFFu);
            if (e > 32767) e -= 65535;
            afc_retune(channel, channel.rx_freq - (((e * 8000) / m.symbol_len) >> 18));
        }
    }
    m.prev_re = z_re;
    m.prev_im = z_im;
}

// One decision sample (16 per symbol): the energy-balance clock, and a decision when it wraps.
void clock_sample(ModemChannel& channel, PskModem& m, int32_t z_re, int32_t z_im) {
    const uint32_t re = static_cast<uint32_t>(z_re);
    const uint32_t im = static_cast<uint32_t>(z_im);
    m.sync_bins[static_cast<std::size_t>(m.bit_clock >> 20)] =
        static_cast<int32_t>(isqrt32(re * re + im * im));

    int32_t sum = 0;
    int32_t diff = 0;
    for (int k = 0; k < kClockBins / 2; ++k) {
        const int32_t early = m.sync_bins[static_cast<std::size_t>(k)];
        const int32_t late = m.sync_bins[static_cast<std::size_t>(k + kClockBins / 2)];
        sum += early + late;
        diff += early - late;
    }
    const int32_t c = sum != 0 ? (diff * 4096) / sum : 0;
    int32_t speed = channel.sync_speed;
    if (speed < 0) speed = 0;
    if (speed > 2) speed = 2;
    m.bit_clock += kClockStep - c * (1 << (7 - speed));  // c shifted left by 7 - speed

    if ((static_cast<uint32_t>(m.bit_clock) & 0xFF000000u) == 0) return;  // no carry or borrow out of 24 bits
    m.bit_clock &= 0xFFFFFF;
    decide_symbol(channel, m, z_re, z_im);
}

int psk_rx_process(ModemChannel& channel, const int16_t* samples, int count) {
    PskModem& m = psk_of(channel);
    FirFilter& stage1 = *m.filter1;
    FirFilter& stage2 = *m.filter2;
    Phase phase = m.phase;
    for (int n = 0; n < count; ++n) {
        int32_t mixed[2];
        mix_down(samples[n], phase, mixed);
        phase += phase_step(channel.rx_freq);  // read per sample: AFC and retuning act at once
        int32_t y[2];
        if (!fir_run(stage1, mixed[0] >> 16, mixed[1] >> 16, y)) continue;
        int32_t z[2] = {0, 0};  // written: the second stage does not decimate
        fir_run(stage2, y[0] >> 16, y[1] >> 16, z);
        clock_sample(channel, m, z[0] >> 16, z[1] >> 16);
    }
    m.phase = phase;
    return 0;
}

void psk_rx_init(ModemChannel& channel) {
    PskModem& m = psk_of(channel);
    m.phase = 0;
    m.prev_re = 0x7FFFFFFF;
    m.prev_im = 0;
    m.quality_c = 0;
    m.quality_s = 0;
    m.varicode_reg = 0;
    m.dcd_reg = 0;
    m.dcd = 0;
    m.bit_clock = 0;
}

// ---- Transmit ---------------------------------------------------------------------------------

// One symbol that fades from vector (a, b) to vector (c, d), written to the sound output.
void send_crossfade(ModemChannel& channel, PskModem& m, int32_t a, int32_t b, int32_t c, int32_t d) {
    ModemSound& snd = *channel.context.sound;
    int16_t* out = snd.tx_buffer.data();
    const Phase step = phase_step(channel.tx_freq);
    Phase phase = m.phase;
    for (int32_t i = 0; i < m.symbol_len; ++i) {
        const int32_t w = m.shape[static_cast<std::size_t>(i)];
        const int32_t x = (32767 - w) * c + w * a;
        const int32_t y = (32767 - w) * d + w * b;
        out[i] = static_cast<int16_t>(iq_modulate(x, y, phase) >> 16);
        phase += step;
    }
    m.phase = phase;
    snd.write_scaled(out, m.symbol_len);
}

// Phase-index advance of the ATS3 codes for symbols 0, 1 and 3 (symbol 2 keeps the phase).
uint32_t ats3_step(int r) {
    return r == 0 ? 2u : (r == 1 ? 3u : 1u);
}

// Symbol r: 0 turns the carrier by a half turn, 1 by -90 degrees, 2 keeps it, 3 turns it by +90 degrees.
void send_symbol(ModemChannel& channel, PskModem& m, int r) {
    if (m.qpsk && channel.reverse) r = (-r) & 3;
    const ModemLineCode type = modem_line_code(channel);
    if (type == kLineCodeBell202) {
        if (r == 2) {
            channel.context.trx->bell202_idle(m.symbol_len);
            return;
        }
        m.prev_re = static_cast<int32_t>((static_cast<uint32_t>(m.prev_re) + ats3_step(r)) & 3u);
        const int ticks = (3 * m.symbol_len - 200) >> 1;  // thirds of a sample
        channel.context.trx->bell202_word(1, 3);
        channel.context.trx->bell202_idle_ticks(ticks);
        channel.context.trx->bell202_word(m.prev_re + 2, 3);
        channel.context.trx->bell202_idle_ticks(ticks);
        return;
    }
    if (type == kLineCodeManchester) {
        if (r == 2) {
            channel.context.trx->manchester_idle(m.symbol_len);
            return;
        }
        m.prev_re = static_cast<int32_t>((static_cast<uint32_t>(m.prev_re) + ats3_step(r)) & 3u);
        const int samples = (m.symbol_len - 40) >> 1;
        channel.context.trx->manchester_word(1, 3);
        channel.context.trx->manchester_idle(samples);
        channel.context.trx->manchester_word(m.prev_re + 2, 3);
        channel.context.trx->manchester_idle(samples);
        return;
    }
    const int32_t a = m.prev_re;
    const int32_t b = m.prev_im;
    int32_t c;
    int32_t d;
    switch (r) {
        case 0:  // × -1
            c = -a;
            d = -b;
            break;
        case 1:  // × -i
            c = b;
            d = -a;
            break;
        case 2:  // × 1
            c = a;
            d = b;
            break;
        default:  // × +i
            c = -b;
            d = a;
            break;
    }
    send_crossfade(channel, m, a, b, c, d);
    m.prev_re = c;
    m.prev_im = d;
}

// A data bit: BPSK sends a 0 as a reversal and a 1 as no change; QPSK31 sends the code symbol.
void send_bit(ModemChannel& channel, PskModem& m, int bit) {
    send_symbol(channel, m, m.qpsk ? conv_encode(*m.encoder, bit) : bit * 2);
}

void send_postamble(ModemChannel& channel, PskModem& m) {
    if (m.qpsk) {
        for (int i = 0; i < kQpskFlushBits; ++i) send_bit(channel, m, 0);
    }
    for (int i = 0; i < kPostambleSymbols; ++i) send_symbol(channel, m, 2);
    if (modem_line_code(channel) == kLineCodeNone) {
        send_crossfade(channel, m, m.prev_re, m.prev_im, 0, 0);
        m.prev_re = 0;
        m.prev_im = 0;
    }
}

int psk_tx_process(ModemChannel& channel) {
    PskModem& m = psk_of(channel);
    if (m.preamble_left > 0) {
        --m.preamble_left;
        if (m.preamble_left == kPreambleSymbols - 1) {
            // The fade-in is audio even with the ATS3 codes.
            send_crossfade(channel, m, 0, 0, 1, 0);
            m.prev_re = 1;
            m.prev_im = 0;
        } else {
            send_symbol(channel, m, 0);
        }
        return 0;
    }
    const int c = modem_get_tx_char(channel);
    if (c >= 0) {
        for (const char* bit = varicode_bits(c); *bit != '\0'; ++bit)
            send_bit(channel, m, *bit == '1' ? 1 : 0);
        send_bit(channel, m, 0);
        send_bit(channel, m, 0);
        modem_echo_tx_char(channel, c);
        return 0;
    }
    if (channel.stop_request) {
        send_postamble(channel, m);
        return -1;
    }
    // Idle reversals; in QPSK31 they bypass the encoder, which keeps its state.
    send_symbol(channel, m, 0);
    send_symbol(channel, m, 0);
    return 0;
}

void psk_tx_init(ModemChannel& channel) {
    PskModem& m = psk_of(channel);
    m.prev_re = 1;
    m.prev_im = 0;
    m.preamble_left = kPreambleSymbols;
    m.phase = 0;
    m.varicode_reg = 0;
    ModemSignalling* trx = channel.context.trx;
    if (modem_line_code(channel) != kLineCodeNone) trx->announce_frequency(channel.tx_freq);
}

void psk_destroy(ModemChannel& channel) {
    channel.modem_ops = ModemOps{};
    channel.modem.reset();
}

}  // namespace

bool psk_create(ModemChannel& channel) {
    int32_t symbol_len;
    int32_t qpsk = 0;
    switch (channel.mode) {
        case kModeBpsk31:
            symbol_len = 256;
            break;
        case kModeQpsk31:
            symbol_len = 256;
            qpsk = 1;
            break;
        case kModePsk63:
            symbol_len = 128;
            break;
        default:
            return false;
    }
    try {
        // Everything is built into a local record first, so a failure frees it and installs nothing.
        auto m = std::make_unique<PskModem>();
        m->symbol_len = symbol_len;
        m->qpsk = qpsk;
        m->filter1 = fir_create(kFilterTaps, symbol_len / kClockBins, kPskMatchedFilter, kPskMatchedFilter);
        m->filter2 = fir_create(kFilterTaps, 1, kPskSecondFilter, kPskSecondFilter);
        if (!m->filter1 || !m->filter2) return false;
        if (qpsk) {
            m->encoder = conv_encoder_create(kCodeK, kCodePoly1, kCodePoly2);
            m->decoder = viterbi_create(kCodeK, kCodePoly1, kCodePoly2);
            if (!m->encoder || !m->decoder) return false;
        }
        m->shape.resize(static_cast<std::size_t>(symbol_len));
        for (int32_t i = 0; i < symbol_len; ++i) {
            const double c = std::cos(std::numbers::pi * i / symbol_len);
            m->shape[static_cast<std::size_t>(i)] = static_cast<int32_t>((c + 1.0) * 0.5 * 32767.0);
        }
        channel.modem = std::move(m);
    } catch (const std::bad_alloc&) {
        return false;
    }
    channel.bandwidth = static_cast<int32_t>(128000.0f / static_cast<float>(symbol_len) + 0.5f);
    channel.modem_ops = ModemOps{psk_tx_init, psk_rx_init, psk_tx_process, psk_rx_process, psk_destroy};
    return true;
}

}  // namespace vantorelle
