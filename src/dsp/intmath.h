// Integer helpers shared by the receivers and the waterfall: exact square root, four-quadrant arctangent
// in binary angle units (65536 per turn), phase difference of complex samples, population count and a
// fixed-point decibel function (dB × 65536). None keeps state.
#pragma once

#include <cstdint>

#include "dsp/simd.h"

namespace vantorelle {

struct ComplexI32 {
    int32_t re;
    int32_t im;
};

// floor(sqrt(x)), exact for every 32-bit input: the double's square root is correctly rounded, and no
// integer below 2^52 has a root close enough to a whole number for the rounding to cross it.
inline uint32_t isqrt32(uint32_t x) {
    return static_cast<uint32_t>(__builtin_sqrt(static_cast<double>(x)));
}
// The same by the bitwise method, in integers only: the reference for the one above.
uint32_t isqrt32_plain(uint32_t x);
// Binary angle of the point (x, y), about -32768..32767; 0 for (0, 0). One division.
int32_t atan2_u16(int32_t y, int32_t x);
// How far b is turned from a: the angle of b × conj(a), binary angle units.
int32_t phase_diff(ComplexI32 a, ComplexI32 b);

// Number of set bits (parallel bit sums); its low bit is the parity.
inline int popcount32(uint32_t x) {
    x = (x & 0x55555555u) + ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x & 0x0F0F0F0Fu) + ((x >> 4) & 0x0F0F0F0Fu);
    x = (x & 0x00FF00FFu) + ((x >> 8) & 0x00FF00FFu);
    return static_cast<int>((x & 0xFFFFu) + (x >> 16));
}

// The largest |sample| of a block, 0..32768 (0 for none), in vector registers; the plain loop is the
// reference, and _at runs the build for one instruction set (which the processor must run).
int32_t peak_magnitude(const int16_t* samples, int n);
int32_t peak_magnitude_at(simd::Isa isa, const int16_t* samples, int n);
inline int32_t peak_magnitude_plain(const int16_t* samples, int n) {
    int32_t peak = 0;
    for (int i = 0; i < n; ++i) {
        const int32_t m = samples[i] < 0 ? -int32_t{samples[i]} : int32_t{samples[i]};
        if (m > peak) peak = m;
    }
    return peak;
}

// 65536 × 10 log10(x) with the mantissa cut to 6 bits (at most 0.07 dB low); 0 for x = 0.
int32_t db_q16(uint32_t x);

}  // namespace vantorelle
