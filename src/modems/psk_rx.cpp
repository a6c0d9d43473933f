#include "modems/psk_rx.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <vector>

#include "dsp/fir_tables.h"
#include "dsp/intmath.h"
#include "dsp/mix_fir.h"

namespace vantorelle {

namespace {

constexpr int kFrontTaps = 64;
constexpr int kMatchedTaps = 33;  // the pulse spans two symbols; both end taps are 0
constexpr uint32_t kRingMask = 127;
constexpr int kLookahead = 2;  // symbols the equaliser needs after the one decided
// Zero-forcing inverse, Q14, of the overlap [0.17, 1, 0.17] that the matched pulse leaves on its neighbours.
constexpr int32_t kEqualiser[5] = {503, -2871, 16384, -2871, 503};
// A measured turn of the frequency loop above this is an eighth of the baud rate off or more: far.
constexpr int32_t kFar = 4096;
// Symbols of lock, and the length of the wide turn's mean over them, before a QPSK false lock is judged.
constexpr int32_t kHeldSymbols = 256;
constexpr int32_t kHeldFloor = 2000;
constexpr int64_t kUnitQ16 = int64_t{kPhaseStepPerUnit} << 16;  // 1/16 Hz as Phase per sample × 2^16

int32_t wrap16(int32_t angle) {
    return static_cast<int16_t>(static_cast<uint16_t>(angle));
}

int32_t cos_u16(int32_t angle) {
    return sine_q15((static_cast<uint32_t>(angle) << 16) + (1u << 30));
}
int32_t sin_u16(int32_t angle) {
    return sine_q15(static_cast<uint32_t>(angle) << 16);
}

// A leaky mean of a Q15 value, 1/2^shift of the way per update.
void track(int32_t& mean, int32_t value, int shift) {
    mean += (value - mean) >> shift;
}

int32_t magnitude(int64_t re, int64_t im) {
    const uint64_t p = static_cast<uint64_t>(re * re + im * im);
    // Four bits of headroom keep the root exact enough and inside 32 bits.
    if (p >> 32 == 0) return static_cast<int32_t>(isqrt32(static_cast<uint32_t>(p)));
    return static_cast<int32_t>(isqrt32(static_cast<uint32_t>(p >> 8)) << 4);
}

// Symbol timing from the mean power at each bin: the phase of its first harmonic is where the
// symbols peak. Moves the decision bin by at most one per symbol, so a noisy estimate cannot skip one.
void update_timing(PskReceiver& rx) {
    int64_t c = 0;
    int64_t s = 0;
    for (std::size_t b = 0; b < kPskBins; ++b) {
        c += (rx.power[b] >> 8) * rx.timing_cos[b];
        s += (rx.power[b] >> 8) * rx.timing_sin[b];
    }
    if (c == 0 && s == 0) return;
    // Scale both down to 31 bits for the arctangent.
    while (c > INT32_MAX || c < -INT32_MAX || s > INT32_MAX || s < -INT32_MAX) {
        c >>= 1;
        s >>= 1;
    }
    const int32_t peak_angle = atan2_u16(static_cast<int32_t>(s), static_cast<int32_t>(c));
    const int32_t peak = ((peak_angle & 0xFFFF) * kPskBins + 32768) >> 16;  // 0..16
    int32_t d = (peak - rx.decide_bin) & (kPskBins - 1);
    if (d >= kPskBins / 2) d -= kPskBins;
    if (d > 0) rx.decide_bin = (rx.decide_bin + 1) & (kPskBins - 1);
    if (d < 0) rx.decide_bin = (rx.decide_bin - 1) & (kPskBins - 1);
}

ComplexI32 ring_at(const PskReceiver& rx, uint32_t back) {
    const uint32_t i = (rx.count - back) & kRingMask;
    return ComplexI32{rx.ring_re[i], rx.ring_im[i]};
}

// The equalised symbol whose centre lies kLookahead symbols back.
ComplexI32 equalised(const PskReceiver& rx) {
    int64_t re = 0;
    int64_t im = 0;
    for (int j = 0; j < 5; ++j) {
        const ComplexI32 z = ring_at(rx, static_cast<uint32_t>((2 * kLookahead - j) * kPskBins));
        re += int64_t{z.re} * kEqualiser[j];
        im += int64_t{z.im} * kEqualiser[j];
    }
    return ComplexI32{static_cast<int32_t>(re >> 14), static_cast<int32_t>(im >> 14)};
}

void apply_afc(PskReceiver& rx, ModemChannel& channel) {
    // Whole 1/16 Hz steps move from the fine correction to the dial, so the mixer does not jump.
    if (!channel.afc) return;
    const int64_t units = rx.fine / kUnitQ16;
    if (units == 0) return;
    const int32_t before = channel.rx_freq;
    afc_retune(channel, channel.rx_freq + static_cast<int32_t>(units));
    rx.fine -= int64_t{channel.rx_freq - before} * kUnitQ16;
}

void decide(PskReceiver& rx, ModemChannel& channel, PskDecisionSink sink) {
    const int m_power = rx.m_power;
    const int32_t sector = 65536 / m_power;  // angle between constellation points
    const ComplexI32 e = equalised(rx);
    const int32_t mag = magnitude(e.re, e.im);
    const int32_t raw_angle = atan2_u16(e.im, e.re);

    // A measure free of the lock and of the frequency error: how steadily the M-th power turns from
    // symbol to symbol.
    const int32_t turn = wrap16(m_power * (raw_angle - rx.prev_raw_angle));
    const bool live = mag > 0 && rx.prev_mag > 0;
    track(rx.coh_re, live ? cos_u16(turn) : 0, 3);
    track(rx.coh_im, live ? sin_u16(turn) : 0, 3);
    // The frequency-locked loop's measure comes from the band-limited signal before the matched
    // filter, which would favour the nearer of the preamble's two tones and pull toward it.
    if (rx.fll_count > 0) {
        track(rx.fll_re, rx.fll_sum_re / rx.fll_count, 2);
        track(rx.fll_im, rx.fll_sum_im / rx.fll_count, 2);
    }
    rx.fll_sum_re = rx.fll_sum_im = rx.fll_count = 0;
    track(rx.slow_re, rx.fll_re, 5);
    track(rx.slow_im, rx.fll_im, 5);
    if (rx.locked && rx.qpsk) {
        track(rx.held_re, rx.fll_re, 8);
        track(rx.held_im, rx.fll_im, 8);
        rx.held_symbols = std::min(rx.held_symbols + 1, 1 << 20);
    } else {
        rx.held_re = rx.held_im = rx.held_symbols = 0;
    }

    // Decision-directed carrier loop.
    const int32_t angle = wrap16(raw_angle - static_cast<int32_t>(rx.carrier >> 16));
    const int32_t point = ((angle + sector / 2) & 0xFFFF) / sector;  // 0..M-1
    const int32_t error = mag > 0 ? wrap16(angle - point * sector) : 0;
    track(rx.lock_q, mag > 0 ? cos_u16(wrap16(error * m_power)) : 0, 5);
    track(rx.fast_q, mag > 0 ? cos_u16(wrap16(error * m_power)) : 0, 3);
    track(rx.squelch_q, mag > 0 ? cos_u16(wrap16(error * m_power)) : 0, 5);
    track(rx.amp, mag, 4);

    const int32_t coherence = magnitude(rx.coh_re, rx.coh_im);
    // Noise alone brings the slow lock measure above one half about once in 10^8 symbols; the faster
    // coherence passes 0.65 now and then for a symbol or two, when the frequency loop still needs its
    // own measure to agree before it moves. Once locked, the loop holds down to a quarter, which a weak
    // QPSK signal stays above; a strong signal that falls below one half is not held.
    const bool strong = coherence > 21299;
    if (rx.lock_q > 16384) rx.locked = 1;
    if (rx.lock_q < 8192 || (strong && rx.lock_q <= 16384)) rx.locked = 0;
    const bool locked = rx.locked != 0;
    const bool signal = locked || strong;
    // The phase loop integrates, and AFC moves the dial, only on a lock or a clearly strong signal:
    // noise lifts the coherence over 0.8 too seldom to walk the frequency.
    const bool clear = locked || coherence > 26214;
    const int gear = locked ? 0 : 1;
    rx.carrier += static_cast<uint32_t>(int64_t{error} * rx.pll_gain_p[gear]);
    if (clear) rx.carrier_step += int64_t{error} * rx.pll_gain_i[gear];
    rx.carrier += static_cast<uint32_t>(rx.carrier_step >> 16);

    // With a signal, the symbol-rate loop hands its frequency to the mixer a little at a time, and the
    // frequency-locked loop pulls in from far off while the phase loop has not locked. Without one
    // the correction holds where it was.
    if (signal) {
        if (clear) {
            const int64_t hand = rx.carrier_step >> 5;
            rx.carrier_step -= hand;
            rx.fine += hand / rx.symbol_len;
        }
        // The turn the frequency loop measures across every pair of band-limited samples (wide), M x
        // turn over its lag. A QPSK crossfade of a quarter turns the fourth power by a whole turn, and
        // the data need not hold as many such turns one way as the other, so near a QPSK signal the turn
        // from symbol to symbol is used instead.
        const int32_t wide = atan2_u16(rx.fll_im, rx.fll_re);
        int32_t off = 0;
        if (!locked && rx.qpsk && wide < kFar && wide > -kFar) {
            // Near a QPSK signal: the turn of the fourth power from symbol to symbol, taken on the
            // equalised symbols, which no data biases; scaled to the wide measure's lag.
            off = atan2_u16(rx.coh_im, rx.coh_re) * rx.fll_lag / kPskBins;
        } else if (!locked && magnitude(rx.fll_re, rx.fll_im) > 16384) {
            off = wide;
        } else if (locked && !rx.qpsk) {
            // The BPSK phase loop can also hold a signal a whole point per symbol away (half the baud
            // rate), which the frequency loop still sees far off. (The QPSK measure is too noisy for
            // this: it let go of true locks in moderate noise.)
            const int32_t check = atan2_u16(rx.slow_im, rx.slow_re);
            if (magnitude(rx.slow_re, rx.slow_im) > 16384 && (check >= kFar || check <= -kFar)) {
                rx.locked = 0;
                off = check;
            }
        } else if (locked && rx.qpsk && channel.afc && rx.held_symbols >= kHeldSymbols &&
                   magnitude(rx.held_re, rx.held_im) > kHeldFloor) {
            // The QPSK phase loop also holds a signal a whole point per symbol away (a quarter of the baud
            // rate), where the measure used near the signal is blind and noise keeps the wide one from
            // pulling; the wide turn averaged over the lock finds it, and the receiver steps over.
            const int32_t check = atan2_u16(rx.held_im, rx.held_re);
            if ((check >= kFar && check <= 3 * kFar) || (check <= -kFar && check >= -3 * kFar)) {
                const int64_t quarter = 128000 / rx.symbol_len / 4 * kUnitQ16;
                rx.fine += check > 0 ? quarter : -quarter;
                rx.locked = 0;
                rx.held_re = rx.held_im = rx.held_symbols = 0;
            }
        }
        // An eighth of the measured error: off / 65536 turns over M x lag x symbol_len / 16 samples.
        rx.fine += (int64_t{off} << 33) / (int64_t{m_power} * rx.fll_lag * rx.symbol_len);
        // With AFC the dial follows; without it the receiver itself follows only a slow drift.
        const int64_t baud_units = 128000 / rx.symbol_len;  // the baud rate in 1/16 Hz
        const int64_t limit = (channel.afc ? baud_units : baud_units / 8) * kUnitQ16;
        if (rx.fine > limit) rx.fine = limit;
        if (rx.fine < -limit) rx.fine = -limit;
        if (clear) apply_afc(rx, channel);
    }

    PskDecision out;
    out.quality = rx.squelch_q;
    out.fast_quality = rx.fast_q;
    out.level = rx.amp;

    // The turn from the last symbol, less the turn the carrier loop expects: the phase loop's own
    // corrections would only add their noise to it.
    int32_t change = wrap16(raw_angle - rx.prev_raw_angle - static_cast<int32_t>(rx.carrier_step >> 32));

    // The symbol handed on in a frame with its points on the axes: the phase loop's, except while a
    // strong signal is still being pulled in, when it is the last symbol's point turned by this
    // symbol's change, so that the carrier does not drift through the points. The switch keeps the
    // quarter.
    const bool pulling = strong && !locked;
    // While pulling in, the change is rounded to whole points: a turn left over from the frequency
    // error would otherwise carry from symbol to symbol.
    const int32_t chain =
        wrap16((rx.prev_frame_point + (((change + sector / 2) & 0xFFFF) / sector)) * sector);
    if (!pulling && rx.pulling) {
        // The phase loop's frame takes over turned by the whole points that bring it nearest the chain.
        rx.frame_offset = (((wrap16(chain - angle) + sector / 2) & 0xFFFF) / sector) * sector;
    }
    rx.pulling = pulling ? 1 : 0;
    const int32_t frame_angle = pulling ? chain : wrap16(angle + rx.frame_offset);
    const int32_t frame_point = ((frame_angle + sector / 2) & 0xFFFF) / sector;
    rx.prev_frame_point = frame_point;
    out.re = static_cast<int32_t>((int64_t{mag} * cos_u16(frame_angle)) >> 15);
    out.im = static_cast<int32_t>((int64_t{mag} * sin_u16(frame_angle)) >> 15);
    if (channel.reverse) change = wrap16(-change);
    // The two symbols compared and the two after them, so the equaliser's reach ahead of a fade-in counts.
    const ComplexI32 next = ring_at(rx, kPskBins);
    const ComplexI32 after = ring_at(rx, 0);
    int32_t stronger = mag < rx.prev_mag ? rx.prev_mag : mag;
    const int32_t ahead = std::max(magnitude(next.re, next.im), magnitude(after.re, after.im));
    if (ahead > stronger) stronger = ahead;
    const int32_t weaker = mag < rx.prev_mag ? mag : rx.prev_mag;
    if (weaker == 0 || (!locked && stronger / weaker >= 8)) {
        // Silence, or a carrier fading in or out: no phase change, so it never ends a character.
        out.change = 2;
    } else if (rx.qpsk) {
        // Transmitted symbol r turns the carrier by -1, -i, 1, +i.
        const int32_t q = ((change + 8192) & 0xFFFF) >> 14;  // 0 none, 1 +90, 2 reversal, 3 -90
        static constexpr int32_t kFromQuarter[4] = {2, 3, 0, 1};
        out.change = kFromQuarter[q];
    } else if (locked) {
        out.change = point == rx.prev_point ? 2 : 0;
    } else {
        // Until the phase loop holds, its points may slip between symbols; the turn does not.
        out.change = (change > 16384 || change < -16384) ? 0 : 2;
    }
    rx.prev_point = point;
    rx.prev_raw_angle = raw_angle;
    rx.prev_mag = mag;
    sink(channel, out);
}

}  // namespace

bool psk_rx_create(PskReceiver& rx, int32_t symbol_len, bool qpsk) {
    rx.symbol_len = symbol_len;
    rx.qpsk = qpsk ? 1 : 0;
    rx.m_power = qpsk ? 4 : 2;
    rx.fll_lag = qpsk ? 2 : 4;
    try {
        rx.front = fir_create(kFrontTaps, symbol_len / kPskBins, kPskMatchedFilter, kPskMatchedFilter);
        std::vector<double> pulse(kMatchedTaps);
        double sum = 0;
        for (int k = 0; k < kMatchedTaps; ++k) {
            pulse[static_cast<std::size_t>(k)] = 0.5 + 0.5 * std::cos(std::numbers::pi * (k - 16) / 16.0);
            sum += pulse[static_cast<std::size_t>(k)];
        }
        for (double& v : pulse) v /= sum;
        // The oldest tap, 0, is left out: 32 taps fill whole vectors and give the same sums.
        rx.matched = fir_create_d(kMatchedTaps - 1, 1, pulse.data() + 1, pulse.data() + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!rx.front || !rx.matched) return false;
    for (int b = 0; b < kPskBins; ++b) {
        const int32_t angle = b * 65536 / kPskBins;
        rx.timing_cos[static_cast<std::size_t>(b)] = cos_u16(angle);
        rx.timing_sin[static_cast<std::size_t>(b)] = sin_u16(angle);
    }
    rx.front16 = fir16_from(*rx.front);
    if (!rx.front16) return false;
    // Second-order loop gains for noise bandwidths of 0.02 (locked) and 0.08 (pulling in) of the baud rate.
    const double bandwidths[2] = {0.02, 0.08};
    for (int g = 0; g < 2; ++g) {
        const double zeta = 0.707;
        const double wn = 2.0 * bandwidths[g] / (zeta + 1.0 / (4.0 * zeta));
        const double kp = 2.0 * zeta * wn;
        const double ki = wn * wn;
        // Angle error in 65536ths of a turn; the carrier is a Phase (2^32 per turn), its step Q16.
        rx.pll_gain_p[g] = static_cast<int64_t>(kp * 65536.0);
        rx.pll_gain_i[g] = static_cast<int64_t>(ki * 65536.0 * 65536.0);
    }
    psk_rx_reset(rx);
    return true;
}

void psk_rx_reset(PskReceiver& rx) {
    rx.phase = 0;
    rx.fine = 0;
    rx.ring_re.fill(0);
    rx.ring_im.fill(0);
    rx.count = 0;
    rx.power.fill(0);
    rx.decide_bin = 0;
    rx.since_decision = 0;
    rx.carrier = 0;
    rx.carrier_step = 0;
    rx.prev_point = 0;
    rx.prev_frame_point = 0;
    rx.pulling = 0;
    rx.frame_offset = 0;
    rx.prev_raw_angle = 0;
    rx.prev_mag = 0;
    rx.amp = 0;
    rx.lock_q = 0;
    rx.locked = 0;
    rx.fast_q = 0;
    rx.squelch_q = 0;
    rx.coh_re = rx.coh_im = 0;
    rx.fll_re = rx.fll_im = 0;
    rx.fll_sum_re = rx.fll_sum_im = rx.fll_count = 0;
    rx.slow_re = rx.slow_im = 0;
    rx.held_re = rx.held_im = rx.held_symbols = 0;
    rx.front_angle.fill(0);
}

void psk_rx_set_squelch_quality(PskReceiver& rx, int32_t quality) {
    rx.squelch_q = quality;
}

void psk_rx_run(PskReceiver& rx, ModemChannel& channel, const int16_t* samples, int count,
                PskDecisionSink sink) {
    FirFilter& matched = *rx.matched;
    int speed = channel.sync_speed < 0 ? 0 : channel.sync_speed > 2 ? 2 : channel.sync_speed;
    // A long timing average (about 64 symbols at the normal speed) gains a few tenths of a dB in BPSK;
    // in QPSK31 it gains as much but settles too late in the preamble, and stray characters come out.
    const int timing_shift = (rx.qpsk ? 3 : 5) + speed;
    const int m_power = rx.m_power;
    const int32_t fll_lag = rx.fll_lag;
    // Read after every front output, the only place the receiver retunes: AFC and retuning act at once.
    auto step = [&rx, &channel] {
        return phase_step(channel.rx_freq) + static_cast<uint32_t>(rx.fine >> 16);
    };
    auto output = [&](const int32_t* front_out) {
        const int32_t y[2] = {front_out[0] >> 14, front_out[1] >> 14};
        // The frequency-locked loop's turn across every pair of samples.
        const uint32_t fa = rx.count & 7;
        if ((y[0] | y[1]) != 0) {
            const int32_t angle = atan2_u16(y[1], y[0]);
            const int32_t turn = wrap16(m_power * (angle - rx.front_angle[(fa - fll_lag) & 7]));
            rx.front_angle[fa] = angle;
            rx.fll_sum_re += cos_u16(turn);
            rx.fll_sum_im += sin_u16(turn);
            ++rx.fll_count;
        }
        int32_t z[2] = {0, 0};
        fir_run(matched, y[0], y[1], z);
        ++rx.count;
        const uint32_t at = rx.count & kRingMask;
        // (re, im) as the mixer's (sin, cos) pair: a signal above the dial turns positively.
        const int32_t re = z[0] >> 15;
        const int32_t im = z[1] >> 15;
        rx.ring_re[at] = re;
        rx.ring_im[at] = im;
        // Timing looks at the symbol now kLookahead symbols back, so every bin is measured alike.
        const uint32_t bin = rx.count & (kPskBins - 1);
        const int64_t p = int64_t{re} * re + int64_t{im} * im;
        int64_t& mean = rx.power[bin];
        mean += (p - mean) >> timing_shift;
        ++rx.since_decision;
        if (static_cast<int32_t>(bin) != rx.decide_bin || rx.since_decision < kPskBins / 2) return;
        rx.since_decision = 0;
        update_timing(rx);
        decide(rx, channel, sink);
    };
    // Every mixer product shifted down 15 bits fits the 16-bit front filter. Only a decision retunes, so
    // the samples go in runs that end at the next output a decision can follow: none is mixed twice.
    Fir16& front = *rx.front16;
    int done = 0;
    while (done < count) {
        int32_t outputs = ((rx.decide_bin - static_cast<int32_t>(rx.count) - 1) & (kPskBins - 1)) + 1;
        while (rx.since_decision + outputs < kPskBins / 2) outputs += kPskBins;
        const int run = std::min(count - done, outputs * front.decimation - front.counter);
        rx.phase = mix_fir_block(front, samples + done, run, rx.phase, 0, 15, step, output);
        done += run;
    }
}

}  // namespace vantorelle
