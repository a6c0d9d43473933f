// The RTTY demodulator and frame finder: the two tones mixed to baseband in, Baudot codes out.
// Each tone is integrated over exactly one bit (the matched filter of a keyed tone), 16 times a bit; the
// soft value is the mark envelope minus the space envelope. A frame starts where the whole frame fits the
// soft values best (a clear start bit after mark, every window clear of an edge, a mark stop bit), timed
// finer by matching the run of soft values and held to the sender's rhythm; each bit is read where its
// window covers it, moved by the edges seen. Also out: a signal quality figure for the squelch, and a
// frequency error for the AFC when a keyed pair is heard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/int_blocks.h"

namespace vantorelle {

constexpr int32_t kRttyUnitsPerBit = 16;   // soft values per bit
constexpr int32_t kRttyRingUnits = 512;    // soft values kept: a frame and the search around it
constexpr int32_t kRttyChunk = 512;        // input samples received in one piece at most
constexpr int32_t kRttyMaxCodes = 4;       // codes one soft value can complete (a search that catches up)
constexpr int32_t kRttyQualityFull = 256;  // |mark - space| / (mark + space) of one clean soft value
// The averaged figure over text: noise stays within 30 ± 5 % of full, a clean signal is above 50 % of it
// (some 68 % at the wider shifts, 55 % at 85 Hz, where each tone leaks into the other's integrator).
constexpr int32_t kRttyQualityNoise = kRttyQualityFull * 34 / 100;
constexpr int32_t kRttyQualityClean = kRttyQualityFull * 50 / 100;
// Above noise's figure even where one tone of a pair is stronger (36 against 30 %); a pair keyed at the
// edge of copy is well above it on both tones.
constexpr int32_t kRttyQualityKeyed = kRttyQualityFull * 36 / 100;

struct RttyRx {
    RttyRx() = default;
    RttyRx(const RttyRx&) = delete;
    RttyRx& operator=(const RttyRx&) = delete;

    // Design.
    int32_t bit_len = 0;  // samples per bit and length of the integrators
    int32_t step = 0;     // samples per soft value: bit_len / 16

    // Integrators over lanes hi re, hi im, lo re, lo im: the mixer's products at the integrators' Q15
    // (>> 15), the four lanes of a sample side by side; the last bit_len samples before the chunk being
    // received, then the chunk's (the mixer writes them at rtty_rx_line).
    std::vector<int32_t> lines;  // 4 × (bit_len + kRttyChunk)
    int32_t taken = 0;           // samples of the chunk integrated so far
    int32_t sum[4] = {};         // hi re, hi im, lo re, lo im
    int32_t prev[4] = {};        // the sums at the previous soft value, for the AFC
    int32_t countdown = 0;       // samples to the next soft value

    // Soft values, mark positive, and the two envelopes' sum, indexed by unit number & (ring - 1).
    std::vector<int32_t> soft;
    std::vector<int32_t> energy;
    uint32_t unit = 0;  // number of the newest soft value

    // Frame finder.
    bool in_frame = false;
    uint32_t hunt = 0;        // next unit to test as the edge of a start bit
    uint32_t earliest = 0;    // no start edge before this unit
    uint32_t window_end = 0;  // unit whose window covers the bit last read
    int32_t level = 0;        // that bit, 1 mark
    int32_t bit_index = 0;    // data bits read in this frame; 5: the stop bit is next
    int32_t code = 0;         // data bits so far, the first in bit 0
    uint32_t frame_start = 0;
    int32_t frame_energy = 0;   // envelope sum of the start bit
    bool faded = false;         // a bit of this frame had a fraction of the start bit's envelope
    int32_t framing_error = 0;  // 1 after a frame accepted with a bad stop bit
    // The sender's frame rhythm: where the last frame started, to 1/16 unit, and the period after it.
    bool rhythm = false;        // the period is known
    int32_t rhythm_misses = 0;  // starts found off the rhythm since it last held
    uint32_t last_start = 0;
    int32_t last_frac = 0;  // 1/16 unit
    int32_t period = 0;     // 1/16 unit

    // Quality: |mark - space| / (mark + space) per soft value, averaged; kRttyQualityFull × 256 is clean.
    int32_t quality = 0;

    // AFC: the turn of the stronger tone from one soft value to the next, summed over a bit.
    int64_t turn_re = 0;
    int64_t turn_im = 0;
    int32_t turn_units = 0;
    int32_t upper_share = 0;       // how often the upper tone was the stronger, averaged; 65536 always
    int32_t side_quality[2] = {};  // quality where the upper, and where the lower tone was the stronger
};

// Sizes the record for a bit of `bit_len` samples (a multiple of 16); false when allocation fails.
bool rtty_rx_create(RttyRx& rx, int32_t bit_len);

// Forgets the signal: integrators, soft values, frame and averages.
void rtty_rx_reset(RttyRx& rx);

// Where the mixer puts the four lanes of the chunk's sample k: rtty_rx_line(rx) + 4k.
inline int32_t* rtty_rx_line(RttyRx& rx) {
    return rx.lines.data() + 4 * static_cast<std::ptrdiff_t>(rx.bit_len);
}

// Integrates the chunk's next `n` samples (at most `countdown`), already in the lines; true when a soft
// value is due, i.e. rtty_rx_unit must be called now.
inline bool rtty_rx_integrate(RttyRx& rx, int32_t n) {
    const int32_t* leaving = rx.lines.data() + 4 * static_cast<std::ptrdiff_t>(rx.taken);
    window_change4(leaving + 4 * rx.bit_len, leaving, n, rx.sum);
    rx.taken += n;
    rx.countdown -= n;
    return rx.countdown == 0;
}

// The chunk is received: its last bit_len samples become the history before the next one.
void rtty_rx_chunk_end(RttyRx& rx);

// What one soft value brought.
struct RttyRxOutput {
    int32_t codes[kRttyMaxCodes];  // completed frames' data bits, the first in bit 0
    int32_t count = 0;
    bool afc_ready = false;  // afc_error holds a new estimate
    int32_t afc_error = 0;   // tone frequency minus receive frequency, 1/16 Hz, ±half a baud at most
};

// Computes the next soft value (mark on the upper tone when `mark_high`) and runs the frame finder;
// `afc_gate` is the quality (percent, as rtty_rx_quality_percent) below which no frequency error is given.
void rtty_rx_unit(RttyRx& rx, bool mark_high, int32_t afc_gate, RttyRxOutput& out);

// The two envelopes due now, for integrators that only listen (an AFC search): no soft values kept, no
// frames, no averages.
void rtty_rx_probe(RttyRx& rx, int32_t& hi, int32_t& lo);

// The averaged quality in percent: 0 at noise (and below), 100 at a clean signal, 50 where copy is
// still some 80 % right.
inline int32_t rtty_rx_quality_percent(const RttyRx& rx) {
    const int32_t q = (rx.quality / 256 - kRttyQualityNoise) * 100 / (kRttyQualityClean - kRttyQualityNoise);
    return q < 0 ? 0 : q > 100 ? 100 : q;
}

}  // namespace vantorelle
