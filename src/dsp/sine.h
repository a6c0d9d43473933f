// Integer oscillators: the quarter-cycle sine table with its interpolated reader, the complex mixer of
// the receivers, the quadrature modulator of the PSK transmitter, and the full-cycle table of the FFTs.
// Input is a 32-bit phase (2^32 per cycle); output is a Q15 value or a Q15-scaled product.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/simd.h"

namespace vantorelle {

using Q15 = int16_t;     // signed fraction, full scale ±32767
using Phase = uint32_t;  // 2^32 per cycle, wraps freely

// 2^32 / (8000 × 16) truncated: the tone comes out 13 ppm low, which is accepted.
constexpr uint32_t kPhaseStepPerUnit = 33554;  // per 1/16 Hz at 8000 samples/s

// Phase advance per sample for a frequency in 1/16 Hz (wrapping 32-bit product).
inline Phase phase_step(int32_t freq) {
    return static_cast<uint32_t>(freq) * kPhaseStepPerUnit;
}

// The full-cycle table: 8192 entries, entry k = sine of 2π(k + 0.5)/8192. True on success.
bool build_full_sine();
// The quarter-cycle table lives in static storage, so this has nothing left to do; kept for the callers
// that build it before first use.
void build_quarter_sine();
const int16_t* full_sine();     // 8192 entries (builds on first use if needed)
const int16_t* quarter_sine();  // 257 entries, entry i = 32767 sin(iπ/512) rounded, entry 256 = 32767

namespace detail {
extern const int16_t kQuarterSine[257];

// The interpolation of each of the 1024 table steps, unfolded from the quarter table: the value at the
// step's start weighted 16383, and the step to the next value. frac × T1 + (16383 − frac) × T0 equals
// 16383 × T0 + frac × (T1 − T0) exactly, with one table read and no quadrant folding per sample.
struct SineStep {
    int32_t base;   // 16383 × T0 + 8191, the Q15 rounding included
    int32_t slope;  // T1 − T0
};
extern const std::array<SineStep, 1024> kSineSteps;
}  // namespace detail

// Table value at a 10-bit cycle position (bits above bit 9 are ignored).
inline int16_t sine_lookup(int32_t index) {
    const uint32_t u = static_cast<uint32_t>(index);
    uint32_t q = u & 0xFF;
    if (u & 0x100) q = 256 - q;  // second and fourth quarters run backwards
    const int16_t v = detail::kQuarterSine[q];
    return (u & 0x200) ? static_cast<int16_t>(-v) : v;
}

// The interpolation weight of a phase within its table step, 0..16384.
inline int32_t sine_weight(Phase phase) {
    return static_cast<int32_t>(((phase & 0x3FFFFF) + 127) >> 8);
}

// Linear interpolation between two table positions, in units of 2^-29 (Q15 × 14-bit weight). The two
// weights sum to 16383, and the weight reaches 16384 for the top 127 phases of a step.
inline int32_t sine_interp(Phase phase) {
    const detail::SineStep& step = detail::kSineSteps[phase >> 22];
    return step.base - 8191 + sine_weight(phase) * step.slope;
}

// Q15 sine of the phase; extremes ±32765 at the quarter and three-quarter phases, so the ±32767 clamp of
// the plain form never acts and is left out (the tests go through every step and weight).
inline int32_t sine_q15(Phase phase) {
    const detail::SineStep& step = detail::kSineSteps[phase >> 22];
    return (step.base + sine_weight(phase) * step.slope) >> 14;
}

// The same two from the folded quarter table, as first written: the reference for the unfolded ones.
inline int32_t sine_interp_plain(Phase phase) {
    const int32_t i = static_cast<int32_t>(phase >> 22);
    const int32_t frac = static_cast<int32_t>(((phase & 0x3FFFFF) + 127) >> 8);
    return frac * sine_lookup(i + 1) + (16383 - frac) * sine_lookup(i);
}

inline int32_t sine_q15_plain(Phase phase) {
    int32_t v = (sine_interp_plain(phase) + 8191) >> 14;
    if (v > 32767) v = 32767;
    if (v < -32767) v = -32767;
    return v;
}

// Complex mixer: out[0] = s × sin, out[1] = s × cos, s the low 16 bits of sample (sign-extended).
// Stateless: the caller advances its phase after the call.
inline void mix_down(int32_t sample, Phase phase, int32_t out[2]) {
    const int32_t s = static_cast<int16_t>(sample);  // modular conversion
    // The cosine is a quarter turn on: 256 table steps further, at the same weight.
    const uint32_t i = phase >> 22;
    const int32_t w = sine_weight(phase);
    const detail::SineStep& a = detail::kSineSteps[i];
    const detail::SineStep& b = detail::kSineSteps[(i + 256) & 1023];
    out[0] = s * ((a.base + w * a.slope) >> 14);
    out[1] = s * ((b.base + w * b.slope) >> 14);
}

// mix_down over a block: out_sin[k], out_cos[k] for in[k] at phase + k × step. Returns the phase after
// the block, so a receiver can mix a whole capture block in one call.
Phase mix_block(const int16_t* in, int n, Phase phase, Phase step, int32_t* out_sin, int32_t* out_cos);
// The build for one instruction set, which the processor must run (simd::isa_supported).
Phase mix_block_at(simd::Isa isa, const int16_t* in, int n, Phase phase, Phase step, int32_t* out_sin,
                   int32_t* out_cos);

// mix_block with each product p stored as (p + round) >> shift (arithmetic, shift 0..31), the form a
// receiver's filter takes its input in.
Phase mix_block_scaled(const int16_t* in, int n, Phase phase, Phase step, int32_t round, int shift,
                       int32_t* out_sin, int32_t* out_cos);
Phase mix_block_scaled_at(simd::Isa isa, const int16_t* in, int n, Phase phase, Phase step, int32_t round,
                          int shift, int32_t* out_sin, int32_t* out_cos);
// The same cut to 16 bits, for a filter on 16-bit histories: exact where every scaled product fits (one
// shifted down 15 bits or more always does).
Phase mix_block_scaled16(const int16_t* in, int n, Phase phase, Phase step, int32_t round, int shift,
                         int16_t* out_sin, int16_t* out_cos);
Phase mix_block_scaled16_at(simd::Isa isa, const int16_t* in, int n, Phase phase, Phase step, int32_t round,
                            int shift, int16_t* out_sin, int16_t* out_cos);

// a × sin + b × cos in wrapping 32-bit arithmetic.
inline int32_t iq_modulate(int32_t a, int32_t b, Phase phase) {
    const uint32_t p = static_cast<uint32_t>(a) * static_cast<uint32_t>(sine_q15(phase));
    const uint32_t q = static_cast<uint32_t>(b) * static_cast<uint32_t>(sine_q15(phase + (1u << 30)));
    return static_cast<int32_t>(p + q);
}

}  // namespace vantorelle
