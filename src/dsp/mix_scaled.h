// Block mixers that bring their products to the receiver's own scale in the same pass: one tone with a
// rounding shift, or two tones side by side in the layout of a four-lane integrator. 256-bit builds where
// the processor runs them (the 512-bit processors too); elsewhere mix_block's or a plain loop. Same bits
// as mix_down per sample.
#pragma once

#include <cstdint>

#include "dsp/simd.h"
#include "dsp/sine.h"

namespace vantorelle {

// out_sin[k], out_cos[k] = mix_down(in[k], phase + k × step), each then (x + bias) >> shift (the bias
// added with wrap, the shift arithmetic), so a receiver's rounding to its own scale comes in the same
// pass; returns the phase after the block.
Phase mix_block_scaled(const int16_t* in, int n, Phase phase, Phase step, int32_t* out_sin, int32_t* out_cos,
                       int32_t bias = 0, int shift = 0);
// The build for one instruction set, which the processor must run (simd::isa_supported).
Phase mix_block_scaled_at(simd::Isa isa, const int16_t* in, int n, Phase phase, Phase step, int32_t* out_sin,
                          int32_t* out_cos, int32_t bias = 0, int shift = 0);

// Two tones mixed at once, their products >> shift (arithmetic) side by side: out[4k] .. out[4k + 3] are
// mix_down(in[k], phase_a + k × step_a)'s sine and cosine products, then those at phase_b + k × step_b.
// Both phases are left after the block.
void mix_pair_interleaved(const int16_t* in, int n, Phase& phase_a, Phase step_a, Phase& phase_b,
                          Phase step_b, int shift, int32_t* out);
void mix_pair_interleaved_at(simd::Isa isa, const int16_t* in, int n, Phase& phase_a, Phase step_a,
                             Phase& phase_b, Phase step_b, int shift, int32_t* out);

}  // namespace vantorelle
