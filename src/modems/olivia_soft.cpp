#include "modems/olivia_soft.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if VANTORELLE_X86_BUILDS
#include <immintrin.h>
#endif

namespace vantorelle {

namespace {

constexpr int32_t kLn2Q12 = 2839;  // 4096 × ln 2

// 4096 × ln(x) for x ≥ 1, from the table of the mantissa's logarithm.
inline int32_t log_q12(const OliviaSoftTables& t, uint32_t x) {
    const int32_t k = static_cast<int32_t>(std::bit_width(x)) - 9;  // x >> k lies in 256..511
    const uint32_t m = k >= 0 ? x >> k : x << -k;
    return t.log[m - 256] + k * kLn2Q12;
}

// The tones divide 32, so × 32 / tones is a shift.
inline int16_t bit_value(const OliviaSoftTables& t, uint32_t clear, uint32_t set) {
    const int32_t nats = log_q12(t, std::max<uint32_t>(clear, 1)) - log_q12(t, std::max<uint32_t>(set, 1));
    return static_cast<int16_t>(
        std::clamp<int64_t>(int64_t{nats} * (int64_t{1} << (5 - t.bits)), -32768, 32767));
}

VANTORELLE_SIMD_BEGIN

// kOliviaSoftLanes trials side by side. The weight's step (top − e) × inverse >> 16 needs 64 bits in
// general; with top − e capped where the step is surely past the table (16 mean + 16: the inverse is
// at least half of 2^24 / mean), the product stays below 2^29 and 32-bit lanes give the same steps. The
// weights of a symbol sum to at most 32 × 65536, so each bit's clear sum is the whole less its set one.
// On x86-64 this is the 256-bit build (the table read is one gather); the 128-bit one is the plain loop.
using I = simd::I32x8;

// log_q12 lane by lane, for 1 ≤ x < 2^24: a float holds x exactly, so its exponent is ⌊log2 x⌋.
[[gnu::always_inline]] VANTORELLE_TARGET("avx2") inline I log_lanes(const OliviaSoftTables& tab, const simd::U32x8& x) {
    using F = float __attribute__((vector_size(32)));
    const F fx = __builtin_convertvector(__builtin_convertvector(x, I), F);
    simd::U32x8 raw;
    std::memcpy(&raw, &fx, sizeof raw);
    const I k = __builtin_convertvector(raw >> 23, I) - (127 + 8);  // x >> k lies in 256..511
    const I up = k < 0 ? I{} - k : I{};
    const I down = k > 0 ? k : I{};
    const simd::U32x8 m = (x >> __builtin_convertvector(down, simd::U32x8))
                          << __builtin_convertvector(up, simd::U32x8);
    I table;
#if VANTORELLE_X86_BUILDS
    const simd::U32x8 index = m - 256u;
    __m256i mi;
    std::memcpy(&mi, &index, sizeof mi);
    const __m256i ti = _mm256_i32gather_epi32(tab.log, mi, 4);
    std::memcpy(&table, &ti, sizeof table);
#else
    for (int32_t l = 0; l < kOliviaSoftLanes; ++l) table[l] = tab.log[m[l] - 256];
#endif
    return table + k * kLn2Q12;
}

template <int32_t kBits>
VANTORELLE_TARGET("avx2")
void soft_256_bits(const OliviaSoftTables& tab, const int32_t* energy, int32_t count, int16_t* out) {
    using V = simd::U32x8;
    constexpr int32_t kW = kOliviaSoftLanes;
    constexpr int32_t tones = 1 << kBits;
    constexpr int32_t bits = kBits;
    for (int32_t g = 0; g < count; g += kW) {
        V e[tones];
        V total{};
        V top{};
        for (int32_t t = 0; t < tones; ++t) {
            V v;  // a plain copy: clang will not inline a load without this function's target
            std::memcpy(&v, energy + g + 2 * t, sizeof v);
            v >>= bits;
            e[t] = v;
            total += v;
            top = v > top ? v : top;
        }
        V mean = total >> bits;
        mean = mean < 1u ? V{} + 1u : mean;
        // 2^24 / mean in doubles: the quotient is within 2^−29 / mean of its rounding, closer than it
        // comes to any integer it is not, so the truncation is the integer quotient.
        using D = double __attribute__((vector_size(64)));
        const V inverse = __builtin_convertvector(D{} + 16777216.0 / __builtin_convertvector(mean, D), V);
        V cap = inverse == 0u ? V{} : mean * 16u + 16u;
        V by_value[tones];  // each tone's weight under the symbol value it carries
        for (int32_t t = 0; t < tones; ++t) {
            V d = top - e[t];
            d = d < cap ? d : cap;
            const V q = (d * inverse) >> 16;
            const V inside = q < static_cast<uint32_t>(kOliviaExpSteps);
            V w;
#if VANTORELLE_X86_BUILDS
            __m256i qi;
            __m256i mi;
            std::memcpy(&qi, &q, sizeof qi);
            std::memcpy(&mi, &inside, sizeof mi);
            const __m256i wi = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(),
                                                           reinterpret_cast<const int*>(tab.exp), qi, mi, 4);
            std::memcpy(&w, &wi, sizeof w);
#else
            for (int32_t l = 0; l < kW; ++l) w[l] = tab.exp[inside[l] ? q[l] : 0];
            w &= inside;
#endif
            by_value[tab.inverse_gray[t]] = w;
        }
        // The set sum of the top bit is the upper half; folding the halves together leaves the same
        // question for the bits below. Each sum stays under 2^21, so the order of the adds is free.
        V set[kOliviaMaxBits];
        for (int32_t b = bits - 1, n = tones / 2; b >= 0; --b, n /= 2) {
            V sum{};
            for (int32_t v = 0; v < n; ++v) {
                sum += by_value[v + n];
                by_value[v] += by_value[v + n];
            }
            set[b] = sum;
        }
        const V whole = by_value[0];
        I value[kOliviaMaxBits];
        for (int32_t b = 0; b < bits; ++b) {
            const V clear = whole - set[b];
            const I nats = log_lanes(tab, clear < 1u ? V{} + 1u : clear) -
                           log_lanes(tab, set[b] < 1u ? V{} + 1u : set[b]);
            // Under 2^16 in magnitude (the sums stay below 2^21), so the product stays in 32 bits.
            const I v = nats * (1 << (5 - bits));
            value[b] = v < -32768 ? I{} - 32768 : v > 32767 ? I{} + 32767 : v;
        }
        const int32_t lanes = std::min(kW, count - g);
        for (int32_t l = 0; l < lanes; ++l) {
            int16_t* o = out + static_cast<std::ptrdiff_t>(g + l) * kOliviaMaxBits;
            for (int32_t b = 0; b < bits; ++b)
                o[b] = total[l] == 0 ? int16_t{0} : static_cast<int16_t>(value[b][l]);
        }
    }
}

VANTORELLE_TARGET("avx2")
void soft_256(const OliviaSoftTables& t, const int32_t* energy, int32_t count, int16_t* out) {
    switch (t.bits) {
        case 2:
            return soft_256_bits<2>(t, energy, count, out);
        case 3:
            return soft_256_bits<3>(t, energy, count, out);
        case 4:
            return soft_256_bits<4>(t, energy, count, out);
        default:
            return soft_256_bits<5>(t, energy, count, out);
    }
}

void soft_128(const OliviaSoftTables& t, const int32_t* energy, int32_t count, int16_t* out) {
    for (int32_t f = 0; f < count; ++f)
        olivia_soft_bits_plain(t, energy + f, out + static_cast<std::ptrdiff_t>(f) * kOliviaMaxBits);
}

VANTORELLE_SIMD_END

using SoftFn = void (*)(const OliviaSoftTables&, const int32_t*, int32_t, int16_t*);

SoftFn soft_fn(simd::Isa isa) {
    return isa == simd::Isa::k128 ? soft_128 : soft_256;
}

}  // namespace

void olivia_soft_bits_plain(const OliviaSoftTables& tab, const int32_t* energy, int16_t* out) {
    const int32_t bits = tab.bits;
    const int32_t tones = tab.tones;
    int32_t e[32];
    int32_t total = 0;
    int32_t top = 0;
    for (int32_t t = 0; t < tones; ++t) {
        e[t] = energy[2 * t] >> bits;
        total += e[t];
        top = std::max(top, e[t]);
    }
    if (total == 0) {
        for (int32_t b = 0; b < bits; ++b) out[b] = 0;
        return;
    }
    const int32_t mean = std::max<int32_t>(1, total / tones);
    // (top − e) × inverse >> 16 is 256 × (top − e) / mean, the table's step.
    const int64_t inverse = (int64_t{1} << 24) / mean;
    uint32_t clear[kOliviaMaxBits] = {};
    uint32_t set[kOliviaMaxBits] = {};
    for (int32_t t = 0; t < tones; ++t) {
        const int64_t q = ((static_cast<int64_t>(top) - e[t]) * inverse) >> 16;
        if (q >= kOliviaExpSteps) continue;
        const uint32_t w = tab.exp[static_cast<std::size_t>(q)];
        const int32_t v = tab.inverse_gray[static_cast<std::size_t>(t)];
        for (int32_t b = 0; b < bits; ++b) ((v >> b) & 1 ? set[b] : clear[b]) += w;
    }
    for (int32_t b = 0; b < bits; ++b) out[b] = bit_value(tab, clear[b], set[b]);
}

void olivia_soft_bits(const OliviaSoftTables& t, const int32_t* energy, int32_t count, int16_t* out) {
    static const SoftFn fn = soft_fn(simd::widest_isa());
    fn(t, energy, count, out);
}

void olivia_soft_bits_at(simd::Isa isa, const OliviaSoftTables& t, const int32_t* energy, int32_t count,
                         int16_t* out) {
    soft_fn(isa)(t, energy, count, out);
}

}  // namespace vantorelle
