#include "modems/olivia_walsh.h"

#include <cstring>
#include <utility>

namespace vantorelle {

namespace {

VANTORELLE_SIMD_BEGIN

using Lanes8 = int16_t __attribute__((vector_size(16)));
using Lanes16 = int16_t __attribute__((vector_size(32)));

// v with lanes H apart swapped, into out.
template <typename V, int H, std::size_t... I>
[[gnu::always_inline]] inline void swap_lanes(const V& v, V& out, std::index_sequence<I...>) {
    out = __builtin_shufflevector(v, v, (static_cast<int>(I) ^ H)...);
}

// −1 in the lanes whose index has bit H set, else 1.
template <typename V, int H, std::size_t... I>
[[gnu::always_inline]] inline void upper_signs(V& out, std::index_sequence<I...>) {
    out = V{static_cast<int16_t>((I & H) ? -1 : 1)...};
}

template <typename V, std::size_t... I>
[[gnu::always_inline]] inline void lane_numbers(V& out, std::index_sequence<I...>) {
    out = V{static_cast<int16_t>(I)...};
}

// Butterflies (y + x, y − x) between lanes H apart inside one vector, for H = 1, 2, ... below W.
template <typename V, int W, int H>
[[gnu::always_inline]] inline void lane_stages(V& v) {
    if constexpr (H < W) {
        V partner;
        V sign;
        swap_lanes<V, H>(v, partner, std::make_index_sequence<W>{});
        upper_signs<V, H>(sign, std::make_index_sequence<W>{});
        v += partner * sign;  // the lanes wrap alike, so this is the negation where the sign is −1
        lane_stages<V, W, 2 * H>(v);
    }
}

// Butterflies (y + x, y − x) between whole vectors H apart, for H = 1, 2, ... below N.
template <typename V, int32_t N, int32_t H>
[[gnu::always_inline]] inline void vector_stages(V* w) {
    if constexpr (H < N) {
#pragma GCC unroll 8
        for (int32_t g = 0; g < N; g += 2 * H) {
#pragma GCC unroll 8
            for (int32_t k = g; k < g + H; ++k) {
                const V x = w[k];
                const V y = w[k + H];
                w[k] = y + x;
                w[k + H] = y - x;
            }
        }
        vector_stages<V, N, 2 * H>(w);
    }
}

// Every lane to the largest (or smallest) of all lanes.
template <typename V, int W, int H, bool kMax>
[[gnu::always_inline]] inline void spread(V& v) {
    if constexpr (H >= 1) {
        V p;
        swap_lanes<V, H>(v, p, std::make_index_sequence<W>{});
        v = kMax ? (p > v ? p : v) : (p < v ? p : v);
        spread<V, W, H / 2, kMax>(v);
    }
}

template <typename V, int32_t S>
[[gnu::always_inline]] inline WalshPeak peak_body(const int16_t* soft, const int16_t* negate) {
    constexpr int W = static_cast<int>(sizeof(V) / sizeof(int16_t));
    constexpr int32_t kVectors = S / W;
    V w[kVectors];
#pragma GCC unroll 8
    for (int32_t j = 0; j < kVectors; ++j) {
        V x;
        V m;
        std::memcpy(&x, soft + W * j, sizeof x);
        std::memcpy(&m, negate + W * j, sizeof m);
        w[j] = (x ^ m) - m;
        lane_stages<V, W, 1>(w[j]);
    }
    vector_stages<V, kVectors, 1>(w);
    // The largest magnitude, then the first index holding it.
    V a[kVectors];
    V top{};
#pragma GCC unroll 8
    for (int32_t j = 0; j < kVectors; ++j) {
        const V g = w[j] >> 1;
        const V sign = g >> 15;
        a[j] = (g ^ sign) - sign;
        w[j] = g;
        top = a[j] > top ? a[j] : top;
    }
    spread<V, W, W / 2, true>(top);
    V index;
    lane_numbers<V>(index, std::make_index_sequence<W>{});
    // From the last vector back, so that each lane keeps the first index it saw the peak at.
    index += static_cast<int16_t>(S - W);
    V at = index - index + static_cast<int16_t>(S);
#pragma GCC unroll 8
    for (int32_t j = kVectors - 1; j >= 0; --j) {
        at = a[j] == top ? index : at;
        index -= static_cast<int16_t>(W);
    }
    spread<V, W, W / 2, false>(at);
    WalshPeak p;
    p.magnitude = top[0];
    p.index = at[0];
    p.value = w[p.index / W][p.index % W];
    return p;
}

template <typename V>
[[gnu::always_inline]] inline WalshPeak peak_for(const int16_t* soft, const int16_t* negate, int32_t s) {
    switch (s) {
        case 16:
            return peak_body<V, 16>(soft, negate);
        case 32:
            return peak_body<V, 32>(soft, negate);
        default:
            return peak_body<V, 64>(soft, negate);
    }
}

// Sixteen-bit lanes need AVX-512BW for 512-bit registers, so the widest build stays at 256 bits.
VANTORELLE_TARGET("avx2")
WalshPeak peak_256(const int16_t* soft, const int16_t* negate, int32_t s) {
    return peak_for<Lanes16>(soft, negate, s);
}
WalshPeak peak_128(const int16_t* soft, const int16_t* negate, int32_t s) {
    return peak_for<Lanes8>(soft, negate, s);
}

// One lane per trial: every butterfly is between whole rows, so no lane is moved at all.
template <int32_t S>
[[gnu::always_inline]] inline void peaks_body(const int16_t* rows, const int16_t* negate, WalshPeak* out) {
    using V = Lanes16;
    V w[S];
    // The three low index bits on runs of eight rows, then the others on every eighth row, each set held
    // in registers through its stages.
    for (int32_t a = 0; a < S; a += 8) {
        V r[8];
#pragma GCC unroll 8
        for (int32_t i = 0; i < 8; ++i) {
            V x;
            std::memcpy(&x, rows + kOliviaWalshLanes * (a + i), sizeof x);
            const V m = V{} + negate[a + i];
            r[i] = (x ^ m) - m;
        }
        vector_stages<V, 8, 1>(r);
#pragma GCC unroll 8
        for (int32_t i = 0; i < 8; ++i) w[a + i] = r[i];
    }
    constexpr int32_t kSets = S / 8;
    for (int32_t a = 0; a < 8; ++a) {
        V r[kSets];
#pragma GCC unroll 8
        for (int32_t i = 0; i < kSets; ++i) r[i] = w[a + 8 * i];
        vector_stages<V, kSets, 1>(r);
#pragma GCC unroll 8
        for (int32_t i = 0; i < kSets; ++i) w[a + 8 * i] = r[i];
    }
    V top{};
    V at{};
    V value{};
#pragma GCC unroll 8
    for (int32_t k = 0; k < S; ++k) {
        const V g = w[k] >> 1;
        const V sign = g >> 15;
        const V a = (g ^ sign) - sign;
        const V more = a > top;
        top = more ? a : top;
        at = more ? V{} + static_cast<int16_t>(k) : at;
        value = more ? g : value;
    }
    for (int32_t l = 0; l < kOliviaWalshLanes; ++l) out[l] = WalshPeak{top[l], at[l], value[l]};
}

template <typename Unused = void>
[[gnu::always_inline]] inline void peaks_for(const int16_t* rows, const int16_t* negate, int32_t s,
                                             WalshPeak* out) {
    switch (s) {
        case 16:
            return peaks_body<16>(rows, negate, out);
        case 32:
            return peaks_body<32>(rows, negate, out);
        default:
            return peaks_body<64>(rows, negate, out);
    }
}

VANTORELLE_TARGET("avx2")
void peaks_256(const int16_t* rows, const int16_t* negate, int32_t s, WalshPeak* out) {
    peaks_for(rows, negate, s, out);
}
void peaks_128(const int16_t* rows, const int16_t* negate, int32_t s, WalshPeak* out) {
    peaks_for(rows, negate, s, out);
}

VANTORELLE_SIMD_END

using PeaksFn = void (*)(const int16_t*, const int16_t*, int32_t, WalshPeak*);

PeaksFn peaks_fn(simd::Isa isa) {
    return isa == simd::Isa::k128 ? peaks_128 : peaks_256;
}

using PeakFn = WalshPeak (*)(const int16_t*, const int16_t*, int32_t);

PeakFn peak_fn(simd::Isa isa) {
    return isa == simd::Isa::k128 ? peak_128 : peak_256;
}

}  // namespace

void olivia_walsh_peaks(const int16_t* rows, const int16_t* negate, int32_t s, WalshPeak* out) {
    static const PeaksFn fn = peaks_fn(simd::widest_isa());
    fn(rows, negate, s, out);
}

void olivia_walsh_peaks_at(simd::Isa isa, const int16_t* rows, const int16_t* negate, int32_t s,
                           WalshPeak* out) {
    peaks_fn(isa)(rows, negate, s, out);
}

WalshPeak olivia_walsh_peak(const int16_t* soft, const int16_t* negate, int32_t s) {
    static const PeakFn fn = peak_fn(simd::widest_isa());
    return fn(soft, negate, s);
}

WalshPeak olivia_walsh_peak_at(simd::Isa isa, const int16_t* soft, const int16_t* negate, int32_t s) {
    return peak_fn(isa)(soft, negate, s);
}

}  // namespace vantorelle
