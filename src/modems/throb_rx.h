// The THROB and THROBX receiver: 8000 Hz samples in, a tone decision per symbol out.
// The band is mixed to baseband and decimated to 250 Hz; symbol timing comes from the phase of the
// symbol-rate component of the signal power, averaged over many symbols, until the phases of the pairs
// decided (both tones start a symbol together) give a finer clock; at each symbol end every tone is
// correlated in sub-windows, the pair (added coherently once that clock holds) or THROB's single tone
// of highest likelihood is chosen, and a quality figure and frequency-error estimates come with it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/fir.h"
#include "dsp/intmath.h"

namespace vantorelle {

struct ThrobRxParams {
    int32_t n = 128;                   // decimated samples per symbol: 256, 128 or 64
    int32_t tones = 9;                 // 9 or 11
    const int32_t* offsets = nullptr;  // tone offsets from the channel frequency, 1/16 Hz, lowest first
    bool raised_cosine = false;        // the pulse: raised cosine (4 tps) or flat-top
    bool singles = true;               // THROB: a symbol may be one tone alone at twice the amplitude
    double cutoff = 0.0045;            // input low-pass, cycles per input sample
};

// One pulse of n samples, peak 1: a raised cosine (4 tps) or flat in its middle three fifths with
// half-cosine flanks (1 and 2 tps). The transmitter sends it and the receiver correlates with it.
std::vector<double> throb_pulse_shape(int n, bool raised_cosine);

// One symbol's outcome.
struct ThrobDecision {
    int32_t lo = 0, hi = 0;     // tone indices, 0-based, lo <= hi (equal: a single tone)
    bool heard = false;         // false when the window held (next to) nothing at all
    int32_t quality = 0;        // 0..100, smoothed over a few symbols; noise stays low
    int32_t far_quality = 0;    // the same for tones up to half a spacing off a correlator, 0..100
    int32_t freq_error = 0;     // of the chosen tones against the grid, within half a spacing, 1/256 Hz
    bool freq_valid = false;    // the chosen tones were clear enough to measure
    int32_t far_error = 0;      // the same, measured up to a spacing away (noisier), 1/256 Hz
    // Of a lone tone halfway beside the centre, taken for the idle (THROBX: the centre tone its idle
    // and space pairs share), 1/256 Hz.
    int32_t idle_error = 0;
    bool idle_valid = false;    // such a tone was heard
    int32_t wide_error = 0;     // the same over all tones and the last few symbols, 1/256 Hz
    bool wide_valid = false;    // that average stands clear of noise
};

// Averaged unit vectors, Q15 each, fading by a 32nd per pair.
struct Evidence {
    int64_t re = 0, im = 0;
};

struct ThrobRx {
    // Design.
    int32_t n = 0, tones = 0;
    int32_t spacing = 0;  // between adjacent tones, 1/16 Hz
    int32_t sub = 0;   // decimated samples per sub-window (a tone spacing's worth of time)
    int32_t subs = 0;  // sub-windows per symbol
    int32_t avg_shift = 0;  // timing average: about 16 symbols
    bool singles = true;
    std::unique_ptr<FirFilter> input;      // low-pass, decimating 32: 250 Hz complex baseband
    std::vector<ComplexI32> correlators;   // tones × n, Q15, each tone's gain through the input filter undone
    std::vector<int32_t> cos_q14, sin_q14; // n entries: one turn per symbol
    std::vector<int32_t> ln_i0;            // ln I0(x) for x = i / 4, Q8
    std::vector<int32_t> grid_cos, grid_sin;  // 256 entries, Q15: the search grid for the pair offset
    // State.
    uint32_t phase = 0;                    // mixer, 2^32 per cycle
    std::vector<ComplexI32> ring;          // decimated samples, circular, n entries
    int32_t ring_index = 0;                // newest sample
    std::vector<ComplexI32> window;        // the ring oldest first, at a decision
    std::vector<ComplexI32> sums;          // tones × subs sub-window correlations, raw >> 8
    std::vector<ComplexI32> halves;        // tones × 2 subs: the same over half sub-windows
    int64_t z_re = 0, z_im = 0;            // averaged symbol-rate component of the power
    int32_t since = 0;                     // decimated samples since the last decision
    int32_t interval = 0;                  // to the next decision, while the pairs set the timing
    int64_t noise = 0;                     // averaged energy of a tone slot without a tone
    int64_t level = 0;                     // averaged energy of one tone of a pair
    int32_t quality_q8 = 0;                // smoothed per-symbol signal-to-noise figure, dB × 256
    int32_t far_quality_q8 = 0;            // the same from the sub-windows' energies, dB × 256
    int32_t theta = 0;                     // turn of tone k + 1 against tone k in the window, 2^20 per turn
    int32_t theta_per_sample = 0;          // what a window one sample later adds to it, 65536 per turn
    int32_t coherence = 0;                 // how well the pairs agree with theta, 0..256
    int32_t moved = 0;                     // the window's moves so far, as theta, 65536 per turn
    Evidence evidence[11];                 // by spread d: the pairs' turns, as they were before the moves
    int32_t evidence_count = 0;            // pairs in it, Q8, fading like it
    bool primed = false;                   // noise and level hold a measurement
    int64_t wide_re = 0, wide_im = 0;      // every tone's turn between sub-windows, averaged over symbols
    int64_t wide_mag = 0;                  // what it would be were all of them turning alike
    int32_t wide_symbols = 0;              // symbols in that average since the last retune
    int64_t energy[11] = {};               // the last decision's tone energies, for inspection
};

// Builds the design; false when an allocation fails or the parameters make no sense.
bool throb_rx_create(ThrobRx& rx, const ThrobRxParams& p);
// Forgets the timing, the levels and the quality (the filter histories and the ring stay).
void throb_rx_reset(ThrobRx& rx);
// The receive frequency was moved: the frequency average starts afresh.
void throb_rx_retuned(ThrobRx& rx);
// Input samples with the mixer at `rx_freq` (1/16 Hz), up to and including the one that completes a
// decision: returns how many were taken, and `decided` says whether `out` holds a new decision (the
// caller may then retune before feeding the rest).
int throb_rx_feed(ThrobRx& rx, const int16_t* samples, int count, int32_t rx_freq, ThrobDecision& out,
                  bool& decided);

}  // namespace vantorelle
