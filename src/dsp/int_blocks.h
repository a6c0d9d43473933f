// Small integer loops over contiguous arrays, written for 128-bit vector registers (every x86-64 has
// them; elsewhere the compiler lowers the lanes as it can), each beside the plain loop that is its
// reference. Sums wrap in 32 bits, so the lanes' order of addition gives the plain loop's bits.
#pragma once

#include <cstdint>
#include <cstring>

#include "dsp/simd.h"

namespace vantorelle {

VANTORELLE_SIMD_BEGIN

namespace detail {
using I32x4v = int32_t __attribute__((vector_size(16)));
}  // namespace detail

// x[k] = (x[k] + bias) >> shift (arithmetic shift, bias added with wrap), in place.
inline void shift_round_plain(int32_t* x, int n, int32_t bias, int shift) {
    for (int k = 0; k < n; ++k)
        x[k] = static_cast<int32_t>(static_cast<uint32_t>(x[k]) + static_cast<uint32_t>(bias)) >> shift;
}

inline void shift_round(int32_t* x, int n, int32_t bias, int shift) {
    using detail::I32x4v;
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        simd::U32x4 v;
        std::memcpy(&v, x + k, sizeof v);
        const I32x4v r = (I32x4v)(v + static_cast<uint32_t>(bias)) >> shift;
        std::memcpy(x + k, &r, sizeof r);
    }
    shift_round_plain(x + k, n - k, bias, shift);
}

// The change of a sliding sum of values >> shift when `incoming` enter and `outgoing` leave:
// sum of (incoming[k] >> shift) - (outgoing[k] >> shift) over k < n, wrapping.
inline int32_t window_change_plain(const int32_t* incoming, const int32_t* outgoing, int n, int shift) {
    uint32_t acc = 0;
    for (int k = 0; k < n; ++k)
        acc += static_cast<uint32_t>(incoming[k] >> shift) - static_cast<uint32_t>(outgoing[k] >> shift);
    return static_cast<int32_t>(acc);
}

inline int32_t window_change(const int32_t* incoming, const int32_t* outgoing, int n, int shift) {
    using detail::I32x4v;
    simd::U32x4 acc = {0, 0, 0, 0};
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        I32x4v a, b;
        std::memcpy(&a, incoming + k, sizeof a);
        std::memcpy(&b, outgoing + k, sizeof b);
        acc += (simd::U32x4)(a >> shift) - (simd::U32x4)(b >> shift);
    }
    const uint32_t lanes = acc[0] + acc[1] + acc[2] + acc[3];
    return static_cast<int32_t>(lanes + static_cast<uint32_t>(window_change_plain(incoming + k, outgoing + k,
                                                                                   n - k, shift)));
}

VANTORELLE_SIMD_END

}  // namespace vantorelle
