// A block mixer for two tones at once that brings the products to the receiver's own scale in the same
// pass, side by side in the layout of a four-lane integrator (the one-tone form is mix_block_scaled).
// A 256-bit build where the processor runs it (the 512-bit processors too); elsewhere a plain loop. Same
// bits as mix_down per sample.
#pragma once

#include <cstdint>

#include "dsp/simd.h"
#include "dsp/sine.h"

namespace vantorelle {

// Two tones mixed at once, their products >> shift (arithmetic) side by side: out[4k] .. out[4k + 3] are
// mix_down(in[k], phase_a + k × step_a)'s sine and cosine products, then those at phase_b + k × step_b.
// Both phases are left after the block.
void mix_pair_interleaved(const int16_t* in, int n, Phase& phase_a, Phase step_a, Phase& phase_b,
                          Phase step_b, int shift, int32_t* out);
void mix_pair_interleaved_at(simd::Isa isa, const int16_t* in, int n, Phase& phase_a, Phase step_a,
                             Phase& phase_b, Phase step_b, int shift, int32_t* out);

}  // namespace vantorelle
