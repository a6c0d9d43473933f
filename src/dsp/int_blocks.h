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

// Four arrays shifted and interleaved: out[4k + j] = lane j's [k] >> shift (arithmetic), for k < n.
inline void interleave4_plain(const int32_t* a, const int32_t* b, const int32_t* c, const int32_t* d, int n,
                              int shift, int32_t* out) {
    for (int k = 0; k < n; ++k) {
        out[4 * k] = a[k] >> shift;
        out[4 * k + 1] = b[k] >> shift;
        out[4 * k + 2] = c[k] >> shift;
        out[4 * k + 3] = d[k] >> shift;
    }
}

inline void interleave4(const int32_t* a, const int32_t* b, const int32_t* c, const int32_t* d, int n,
                        int shift, int32_t* out) {
    using detail::I32x4v;
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        I32x4v va, vb, vc, vd;
        std::memcpy(&va, a + k, sizeof va);
        std::memcpy(&vb, b + k, sizeof vb);
        std::memcpy(&vc, c + k, sizeof vc);
        std::memcpy(&vd, d + k, sizeof vd);
        va >>= shift;
        vb >>= shift;
        vc >>= shift;
        vd >>= shift;
        // A 4 × 4 transpose: pairs of lanes first, then pairs of pairs.
        const I32x4v ab_lo = __builtin_shufflevector(va, vb, 0, 4, 1, 5);
        const I32x4v ab_hi = __builtin_shufflevector(va, vb, 2, 6, 3, 7);
        const I32x4v cd_lo = __builtin_shufflevector(vc, vd, 0, 4, 1, 5);
        const I32x4v cd_hi = __builtin_shufflevector(vc, vd, 2, 6, 3, 7);
        const I32x4v r0 = __builtin_shufflevector(ab_lo, cd_lo, 0, 1, 4, 5);
        const I32x4v r1 = __builtin_shufflevector(ab_lo, cd_lo, 2, 3, 6, 7);
        const I32x4v r2 = __builtin_shufflevector(ab_hi, cd_hi, 0, 1, 4, 5);
        const I32x4v r3 = __builtin_shufflevector(ab_hi, cd_hi, 2, 3, 6, 7);
        std::memcpy(out + 4 * k, &r0, sizeof r0);
        std::memcpy(out + 4 * k + 4, &r1, sizeof r1);
        std::memcpy(out + 4 * k + 8, &r2, sizeof r2);
        std::memcpy(out + 4 * k + 12, &r3, sizeof r3);
    }
    interleave4_plain(a + k, b + k, c + k, d + k, n - k, shift, out + 4 * k);
}

// Four sliding sums over interleaved lanes: sums[j] += incoming[4k + j] - outgoing[4k + j] over k < n,
// wrapping.
inline void window_change4_plain(const int32_t* incoming, const int32_t* outgoing, int n, int32_t sums[4]) {
    for (int j = 0; j < 4; ++j) {
        uint32_t acc = static_cast<uint32_t>(sums[j]);
        for (int k = 0; k < n; ++k)
            acc += static_cast<uint32_t>(incoming[4 * k + j]) - static_cast<uint32_t>(outgoing[4 * k + j]);
        sums[j] = static_cast<int32_t>(acc);
    }
}

inline void window_change4(const int32_t* incoming, const int32_t* outgoing, int n, int32_t sums[4]) {
    simd::U32x4 acc;
    std::memcpy(&acc, sums, sizeof acc);
    for (int k = 0; k < n; ++k) {
        simd::U32x4 in, out;
        std::memcpy(&in, incoming + 4 * k, sizeof in);
        std::memcpy(&out, outgoing + 4 * k, sizeof out);
        acc += in - out;
    }
    std::memcpy(sums, &acc, sizeof acc);
}

VANTORELLE_SIMD_END

}  // namespace vantorelle
