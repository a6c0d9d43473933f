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
    simd::U32x4 acc, odd = {0, 0, 0, 0};
    std::memcpy(&acc, sums, sizeof acc);
    int k = 0;
    // Two samples a turn, in two sums, to halve the loop's own work.
    for (; k + 2 <= n; k += 2) {
        simd::U32x4 in0, out0, in1, out1;
        std::memcpy(&in0, incoming + 4 * k, sizeof in0);
        std::memcpy(&out0, outgoing + 4 * k, sizeof out0);
        std::memcpy(&in1, incoming + 4 * k + 4, sizeof in1);
        std::memcpy(&out1, outgoing + 4 * k + 4, sizeof out1);
        acc += in0 - out0;
        odd += in1 - out1;
    }
    if (k < n) {
        simd::U32x4 in, out;
        std::memcpy(&in, incoming + 4 * k, sizeof in);
        std::memcpy(&out, outgoing + 4 * k, sizeof out);
        acc += in - out;
    }
    acc += odd;
    std::memcpy(sums, &acc, sizeof acc);
}

VANTORELLE_SIMD_END

}  // namespace vantorelle
