// One step of a bank of sliding DFT bins: the sample leaving the window and the one arriving share the
// coefficient of their ring place, so the difference of the two, times that coefficient, moves every
// bin's sum. The sums wrap in 32 bits; each bin's energy is that of its sum rounded down by 2^16.
#pragma once

#include <cstdint>

#include "dsp/simd.h"

namespace vantorelle {

// For t < bins: re[t] += dr × cr[t] − di × ci[t], im[t] += dr × ci[t] + di × cr[t] (wrapping), then
// energy[t] = a² + b² (wrapping) with a, b the sums plus 0x7FFF shifted down 16 bits, arithmetically.
// Returns the largest energy. The plain loop, the reference for the vector builds.
uint32_t dft_slide_plain(uint32_t* re, uint32_t* im, uint32_t* energy, const int32_t* cr, const int32_t* ci,
                         int bins, uint32_t dr, uint32_t di);
// The same in vector registers, for the processor's widest instruction set; bins a multiple of 4.
uint32_t dft_slide(uint32_t* re, uint32_t* im, uint32_t* energy, const int32_t* cr, const int32_t* ci,
                   int bins, uint32_t dr, uint32_t di);
// The build for one instruction set, which the processor must run (simd::isa_supported).
uint32_t dft_slide_at(simd::Isa isa, uint32_t* re, uint32_t* im, uint32_t* energy, const int32_t* cr,
                      const int32_t* ci, int bins, uint32_t dr, uint32_t di);

}  // namespace vantorelle
