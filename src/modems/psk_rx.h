// The coherent PSK demodulator of BPSK31, QPSK31 and BPSK63: 8000 Hz samples in, one decision per symbol
// out. A matched filter for the raised-cosine pulse with a short equaliser for the pulse's own overlap,
// square-law symbol timing, a frequency-locked loop that pulls the carrier in from up to half the baud
// rate away and a decision-directed phase-locked loop that holds it; the loops freeze when the lock
// measure says there is no signal, so AFC never walks on silence or noise.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "dsp/fir.h"
#include "dsp/fir16.h"
#include "dsp/sine.h"
#include "modems/modem_context.h"

namespace vantorelle {

constexpr int kPskBins = 16;  // matched-filter outputs per symbol

// One decided symbol.
struct PskDecision {
    // The phase change, as the transmitter numbers it: 0 a reversal, 1 -90 degrees, 2 none, 3 +90
    // degrees (BPSK: 0 or 2).
    int32_t change = 2;
    int32_t quality = 0;       // how clean the phase is, Q15: 32767 clean, near 0 noise
    int32_t fast_quality = 0;  // the same over the last few symbols only
    int32_t re = 0, im = 0;    // the symbol in the carrier loop's frame, its points on the axes
    int32_t level = 0;         // the mean symbol magnitude
};

struct PskReceiver {
    // Design.
    int32_t symbol_len = 256;            // samples per symbol at 8000 Hz
    int32_t qpsk = 0;                    // 1: four phases
    int32_t m_power = 2;                 // the power that strips the modulation: 2 or 4
    std::unique_ptr<FirFilter> front;    // band limit, decimating to kPskBins per symbol
    std::unique_ptr<Fir16> front16;      // the same on 16-bit histories, which the receiver runs
    std::unique_ptr<FirFilter> matched;  // the transmitted pulse, at kPskBins per symbol
    int64_t pll_gain_p[2] = {0, 0};      // phase gain (narrow, wide), Q16 of the angle error
    int64_t pll_gain_i[2] = {0, 0};      // frequency gain (narrow, wide), Phase/symbol Q16 per angle unit

    // Mixer.
    Phase phase = 0;
    int64_t fine = 0;  // frequency correction on top of rx_freq, Phase per sample × 2^16

    // Matched-filter outputs, newest at index `count` & 127.
    std::array<int32_t, 128> ring_re{}, ring_im{};
    uint32_t count = 0;

    // Symbol timing: mean power at each sixteenth of the symbol; the bin decisions are taken at.
    std::array<int64_t, kPskBins> power{};
    std::array<int32_t, kPskBins> timing_cos{}, timing_sin{};  // the first harmonic at each bin, Q15
    int32_t decide_bin = 0;
    int32_t since_decision = 0;  // matched-filter outputs

    // Carrier.
    Phase carrier = 0;             // phase of the last decision's reference
    int64_t carrier_step = 0;      // phase advance per symbol, Phase × 2^16
    int32_t prev_point = 0;        // the last symbol's decided point, 0..1 or 0..3
    int32_t prev_frame_point = 0;  // its point in the frame handed on with each decision
    int32_t frame_offset = 0;      // that frame against the phase loop's, a whole number of points
    int32_t pulling = 0;           // 1 while that frame follows the symbol-to-symbol changes
    int32_t prev_raw_angle = 0;    // angle of the last equalised symbol before derotation
    int32_t prev_mag = 0;          // its magnitude
    int32_t amp = 0;               // mean symbol magnitude

    // Quality, Q15 averages of unit vectors.
    int32_t lock_q = 0;              // cos(M × phase error), slow: the loops and AFC run above a level
    int32_t locked = 0;              // 1 from lock_q above one half until it falls below a quarter
    int32_t fast_q = 0;              // the same, fast
    int32_t squelch_q = 0;           // the same, slow enough that noise seldom reaches one half
    int32_t coh_re = 0, coh_im = 0;  // symbol-to-symbol change of the M-th power: lock-free signal measure
    int32_t fll_re = 0,
            fll_im = 0;  // M-th power turn over fll_lag sixteenths of a symbol: the frequency error
    int32_t fll_sum_re = 0, fll_sum_im = 0, fll_count = 0;  // its unit vectors over the current symbol
    int32_t slow_re = 0, slow_im = 0;                       // the wide turn, slow: it tells a BPSK false lock
    int32_t held_re = 0, held_im = 0;  // the same, slower, over the current lock: it tells a QPSK false lock
    int32_t held_symbols = 0;          // symbols in that lock
    std::array<int32_t, 8> front_angle{};                   // angles of the last band-limited samples
    int32_t fll_lag = 4;  // samples between the two the turn is measured across

    PskReceiver() = default;
    PskReceiver(const PskReceiver&) = delete;
    PskReceiver& operator=(const PskReceiver&) = delete;
};

// Builds the filters and gains; false when memory runs out. symbol_len 128 or 256.
bool psk_rx_create(PskReceiver& rx, int32_t symbol_len, bool qpsk);
// Forgets any signal: loops, timing and quality start over.
void psk_rx_reset(PskReceiver& rx);

// Sets the squelch measure (Q15): full on a clean preamble, so the squelch opens at once, and 0 after a
// postamble, so it opens again only on a new signal.
void psk_rx_set_squelch_quality(PskReceiver& rx, int32_t quality);

using PskDecisionSink = void (*)(ModemChannel&, const PskDecision&);

// Runs the samples through the demodulator, calling `sink` once per symbol. Reads channel.rx_freq after
// every band-limited sample, so a retune acts from the next input; with channel.afc moves it through
// afc_retune while the lock holds.
void psk_rx_run(PskReceiver& rx, ModemChannel& channel, const int16_t* samples, int count,
                PskDecisionSink sink);

}  // namespace vantorelle
