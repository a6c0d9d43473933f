// Fixed-point radix-2 decimation-in-time FFT, in place on separate 16-bit real and imaginary arrays,
// halving every stage (result scaled by 1/n, no overflow), with the matching Hann window. Twiddles come
// from the full-cycle sine table, which limits the size to 8192.
#pragma once

#include <cstdint>

#include "dsp/simd.h"

namespace vantorelle {

// Forward transform of n = 2^log2n points, natural order. -1 (arrays unchanged) unless 0 <= log2n <= 13.
int fft_q15(int16_t* re, int16_t* im, int log2n);
// The same for a real input: im is not read and receives the imaginary parts. Bit-identical to fft_q15
// with a cleared im. Sizes above 8192 leave both arrays unchanged.
void fft_real_q15(int16_t* re, int16_t* im, int log2n);
// The same two with every stage one twiddle at a time, as first written: the reference for the vector
// stages; and the complex one on the build for one instruction set (which the processor must run).
int fft_q15_plain(int16_t* re, int16_t* im, int log2n);
void fft_real_q15_plain(int16_t* re, int16_t* im, int log2n);
int fft_q15_at(simd::Isa isa, int16_t* re, int16_t* im, int log2n);
// Hann window in place, n a power of two from 2 to 8192 (other n leave x unchanged).
void fft_window(int16_t* x, int n);

}  // namespace vantorelle
