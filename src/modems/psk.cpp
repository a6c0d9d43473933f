#include "modems/psk.h"

#include <cmath>
#include <new>
#include <numbers>

#include "dsp/sine.h"
#include "modems/varicode.h"

namespace vantorelle {

namespace {

constexpr int kPreambleSymbols = 32;   // one fade-in and 31 reversals
constexpr int kPostambleSymbols = 31;  // no phase change, then the fade-out
constexpr int kQpskFlushBits = 5;      // zeros that push the last character through the decoder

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

// A plain carrier (the postamble, or a tuning carrier) and the preamble's and idle reversals bypass
// the encoder, and no data has kPskPlainRun symbols without a phase change or with a reversal each;
// the decoder would explain a plain run by a path of the other phase class and lose the last bits
// before it, and would turn the first reversals, taken while the loops still pull in, into stray
// characters. So the symbols wait kPskPlainRun - 1 symbols before they reach the decoder; those inside
// a plain stretch, or followed by a run of reversals, reach it as nothing, and their bits are dropped.
// The decoder sees every symbol, also while the squelch is closed, so that the last bits of a
// transmission still come out when the squelch closes on the postamble; a decoded bit goes on only
// if the squelch was open when its symbol came.
void receive_qpsk_symbol(ModemChannel& channel, PskModem& m, const PskDecision& d, bool open) {
    constexpr uint64_t kRun = (uint64_t{1} << kPskPlainRun) - 1;
    m.open_history = (m.open_history << 1) | (open ? 1u : 0u);
    m.reversal_history = (m.reversal_history << 1) | (d.change == 0 ? 1u : 0u);
    // A plain stretch ends here: its first and last symbols, and all but two of its kPskPlainRun, on
    // one point. The points, not the phase changes, are counted: a noise hit changes one point but
    // two changes, and each change carries the noise of two symbols.
    const uint32_t point = std::abs(d.re) >= std::abs(d.im) ? (d.re >= 0 ? 0u : 2u) : (d.im >= 0 ? 1u : 3u);
    m.point_history = (m.point_history << 2) | point;
    int on_point = 0;
    for (int i = 0; i < kPskPlainRun; ++i) on_point += ((m.point_history >> (2 * i)) & 3u) == point ? 1 : 0;
    const bool stretch = on_point >= kPskPlainRun - 2 && (m.point_history >> (2 * kPskPlainRun - 2)) == point;
    m.plain_history = (m.plain_history << 1) | (stretch ? 1u : 0u);
    m.pending_at = (m.pending_at + 1) & (kPskPlainRun - 1);
    PskPendingSymbol& slot = m.pending[static_cast<std::size_t>(m.pending_at)];
    const PskPendingSymbol waited = slot;  // kPskPlainRun - 1 symbols old
    slot = PskPendingSymbol{d.re, d.im, d.level};
    const auto in_run = [&](int age) {
        return ((m.plain_history >> (age - kPskPlainRun + 1)) & kRun) != 0 ||
               ((m.reversal_history >> (age - kPskPlainRun + 1)) & kRun) == kRun;
    };
    const int age = kPskPlainRun - 1;
    const bool quiet = in_run(age);
    const int bit = psk_trellis_step(*m.trellis, quiet ? 0 : waited.re, quiet ? 0 : waited.im, waited.level,
                                     channel.reverse);
    const int bit_age = age + kPskTrellisDelay;
    if (in_run(bit_age)) return;
    if (!channel.squelch_on || ((m.open_history >> bit_age) & 1u))
        receive_bit(channel, m, static_cast<uint32_t>(bit));
}

// The squelch opens while the phase is clean enough for its level, at once on sixteen clean reversals
// (the preamble), and closes on sixteen symbols without a phase change (the postamble).
void receive_decision(ModemChannel& channel, const PskDecision& d) {
    PskModem& m = psk_of(channel);
    if (channel.squelch_on) {
        m.dcd_reg = (m.dcd_reg << 2) | static_cast<uint32_t>((d.change + 2) & 3);
        const int64_t level = int64_t{channel.squelch_level} * 32768;
        int32_t quality = d.quality;
        if (m.dcd_reg == 0xAAAAAAAAu && int64_t{d.fast_quality} * 100 > level) {
            psk_rx_set_squelch_quality(m.rx, 32767);
            quality = 32767;
        } else if (m.dcd_reg == 0) {
            // After a postamble a lone phase jump (a carrier cut off) must not reopen it.
            psk_rx_set_squelch_quality(m.rx, 0);
            quality = 0;
        }
        m.dcd = m.dcd_reg != 0 && (m.dcd_reg == 0xAAAAAAAAu || int64_t{quality} * 100 > level) ? 1 : 0;
    }
    const bool open = !channel.squelch_on || m.dcd;
    if (m.qpsk) {
        receive_qpsk_symbol(channel, m, d, open);
    } else if (open) {
        receive_bit(channel, m, d.change == 2 ? 1u : 0u);
    }
}

int psk_rx_process(ModemChannel& channel, const int16_t* samples, int count) {
    psk_rx_run(psk_of(channel).rx, channel, samples, count, receive_decision);
    return 0;
}

void psk_rx_init(ModemChannel& channel) {
    PskModem& m = psk_of(channel);
    psk_rx_reset(m.rx);
    if (m.trellis) psk_trellis_reset(*m.trellis);
    m.pending.fill(PskPendingSymbol{});
    m.point_history = 0;
    m.plain_history = 0;
    m.reversal_history = 0;
    m.varicode_reg = 0;
    m.dcd_reg = 0;
    m.dcd = 0;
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
        if (!psk_rx_create(m->rx, symbol_len, qpsk != 0)) return false;
        if (qpsk) {
            m->encoder = conv_encoder_create(kCodeK, kCodePoly1, kCodePoly2);
            m->trellis = std::make_unique<PskTrellis>();
            if (!m->encoder) return false;
            psk_trellis_create(*m->trellis, kCodePoly1, kCodePoly2);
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
