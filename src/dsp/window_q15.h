// A run of 16-bit samples through a Q15 window: out[j] = x[j] × w[j] >> 15, kept to 16 bits as a cast
// keeps it. A build per instruction set; every build gives the plain loop's bits.
#pragma once

#include <cstdint>

#include "dsp/simd.h"

namespace vantorelle {

void window_q15(const int16_t* x, const int16_t* w, int16_t* out, int n);
void window_q15_plain(const int16_t* x, const int16_t* w, int16_t* out, int n);
// The build for one instruction set, which the processor must run (simd::isa_supported).
void window_q15_at(simd::Isa isa, const int16_t* x, const int16_t* w, int16_t* out, int n);

}  // namespace vantorelle
