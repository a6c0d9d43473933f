// The sine tables. The quarter-cycle table and its unfolded interpolation steps are stored (they are read
// on every sample, so their address is fixed at compile time); the full-cycle table is filled once with
// the double-precision sine. The block mixer.
#include "dsp/sine.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>

#include "dsp/simd.h"

#if VANTORELLE_X86_BUILDS
#include <immintrin.h>
#endif

// Vector values pass only between helpers inlined into each build, so the compiler's note that their
// calling convention differs between instruction sets does not apply.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace vantorelle {

namespace detail {
// Entry i = trunc(32767 sin(iπ/512) + 0.5) for i = 0..255, entry 256 = 32767.
constexpr int16_t kQuarterSine[257] = {
    0,     201,   402,   603,   804,   1005,  1206,  1407,  1608,  1809,  2009,  2210,  2410,  2611,  2811,
    3012,  3212,  3412,  3612,  3811,  4011,  4210,  4410,  4609,  4808,  5007,  5205,  5404,  5602,  5800,
    5998,  6195,  6393,  6590,  6786,  6983,  7179,  7375,  7571,  7767,  7962,  8157,  8351,  8545,  8739,
    8933,  9126,  9319,  9512,  9704,  9896,  10087, 10278, 10469, 10659, 10849, 11039, 11228, 11417, 11605,
    11793, 11980, 12167, 12353, 12539, 12725, 12910, 13094, 13279, 13462, 13645, 13828, 14010, 14191, 14372,
    14553, 14732, 14912, 15090, 15269, 15446, 15623, 15800, 15976, 16151, 16325, 16499, 16673, 16846, 17018,
    17189, 17360, 17530, 17700, 17869, 18037, 18204, 18371, 18537, 18703, 18868, 19032, 19195, 19357, 19519,
    19680, 19841, 20000, 20159, 20317, 20475, 20631, 20787, 20942, 21096, 21250, 21403, 21554, 21705, 21856,
    22005, 22154, 22301, 22448, 22594, 22739, 22884, 23027, 23170, 23311, 23452, 23592, 23731, 23870, 24007,
    24143, 24279, 24413, 24547, 24680, 24811, 24942, 25072, 25201, 25329, 25456, 25582, 25708, 25832, 25955,
    26077, 26198, 26319, 26438, 26556, 26674, 26790, 26905, 27019, 27133, 27245, 27356, 27466, 27575, 27683,
    27790, 27896, 28001, 28105, 28208, 28310, 28411, 28510, 28609, 28706, 28803, 28898, 28992, 29085, 29177,
    29268, 29358, 29447, 29534, 29621, 29706, 29791, 29874, 29956, 30037, 30117, 30195, 30273, 30349, 30424,
    30498, 30571, 30643, 30714, 30783, 30852, 30919, 30985, 31050, 31113, 31176, 31237, 31297, 31356, 31414,
    31470, 31526, 31580, 31633, 31685, 31736, 31785, 31833, 31880, 31926, 31971, 32014, 32057, 32098, 32137,
    32176, 32213, 32250, 32285, 32318, 32351, 32382, 32412, 32441, 32469, 32495, 32521, 32545, 32567, 32589,
    32609, 32628, 32646, 32663, 32678, 32692, 32705, 32717, 32728, 32737, 32745, 32752, 32757, 32761, 32765,
    32766, 32767,
};

namespace {
// sine_lookup's folding, at compile time.
constexpr int32_t folded(int32_t index) {
    // The mask wraps any index into one cycle, negative ones included. Bit 8 mirrors the quarter
    // and bit 9 negates it: -1 becomes 1023, whose low byte 255 mirrors to entry 1, giving -201.
    // Mirroring 256 needs entry 256, which is why the table has 257 values.
    const uint32_t u = static_cast<uint32_t>(index) & 0x3FF;
    uint32_t q = u & 0xFF;
    if (u & 0x100) q = 256 - q;
    const int32_t v = kQuarterSine[q];
    return (u & 0x200) ? -v : v;
}

// Each step folds the interpolation (16383 - w) × a + w × b + 8191 into base + w × slope, so one
// multiplication per phase is enough; 8191 is the rounding term for the later shift by 14. The
// base stays near 2^29 at most, so the sum fits in int32. The last step interpolates towards
// folded(1024), which wraps to 0 and closes the cycle.
constexpr std::array<SineStep, 1024> make_steps() {
    std::array<SineStep, 1024> steps{};
    for (int32_t i = 0; i < 1024; ++i)
        steps[static_cast<std::size_t>(i)] = {16383 * folded(i) + 8191, folded(i + 1) - folded(i)};
    return steps;
}

}  // namespace

// Indexed by the top ten bits of a phase. The vector builds also read it as raw int32 pairs, so
// the layout of SineStep and the order of its fields must stay as they are.
constexpr std::array<SineStep, 1024> kSineSteps = make_steps();
}  // namespace detail

namespace {

// One full cycle in 8192 entries, sampled at the middle of each step, so there is no entry at
// exactly 0 or at the peak.
struct FullSine {
    std::array<int16_t, 8192> v;
    FullSine() {
        // Half-step offsets; the second half is the negated first half, not evaluated.
        for (int k = 0; k < 4096; ++k) {
            const double s = 32767.0 * std::sin((k + 0.5) * std::numbers::pi / 4096.0);
            // The sine is positive throughout the first half, so adding 0.5 and truncating rounds
            // to nearest: k = 0 gives 12.57 and is stored as 13, with -13 at entry 4096. Values
            // stay within 32767, so neither the cast nor the negation overflows.
            v[k] = static_cast<int16_t>(std::trunc(s + 0.5));
            v[k + 4096] = static_cast<int16_t>(-v[k]);
        }
    }
};

// Built on first use; immutable afterwards (thread-safe local static).
const FullSine& full_sine_table() {
    static const FullSine table;
    return table;
}

}  // namespace

// Calling this early moves the cost of the 4096 sine evaluations out of the first real use.
// Repeated calls do nothing more.
bool build_full_sine() {
    full_sine_table();
    return true;
}

// Empty because the quarter table and its steps are compile-time constants.
void build_quarter_sine() {}

// Builds the table if nothing has yet. The pointer covers 8192 entries and belongs to the static
// table, so callers must not free it.
const int16_t* full_sine() {
    return full_sine_table().v.data();
}

namespace {

// sine_q15 of eight phases.
[[gnu::always_inline]] inline simd::I32x8 sine_lanes(const simd::U32x8& ph) {
    using simd::I32x8;
    I32x8 base, slope;
    for (int l = 0; l < 8; ++l) {
        // There is no gather here, so this works on any instruction set; the index is at most 1023
        // because only ten bits survive the shift.
        const detail::SineStep& st = detail::kSineSteps[ph[l] >> 22];
        base[l] = st.base;
        slope[l] = st.slope;
    }
    // Rounds the low 22 bits to a weight in units of 256: a remainder of 128 still gives 0, while
    // 129 gives 1. The largest remainder reaches 16384, one more than the 16383 the base is scaled
    // by, and the sum still fits in int32.
    const I32x8 frac = (I32x8)(((ph & 0x3FFFFFu) + 127u) >> 8);
    return (base + frac * slope) >> 14;
}

// mix_down on eight samples at a time: the phases, the interpolation and the products in vector lanes,
// the table read lane by lane.
[[gnu::always_inline]] inline Phase mix_body(const int16_t* in, int n, Phase phase, Phase step,
                                             int32_t* out_sin, int32_t* out_cos) {
    using namespace simd;
    using I16x8 = int16_t __attribute__((vector_size(16)));
    const U32x8 lanes = {0, 1, 2, 3, 4, 5, 6, 7};
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        // Unsigned lanes wrap at a full cycle exactly as repeated addition of the step does, so
        // lane l has the phase the plain loop would reach after l samples.
        const U32x8 ph = phase + lanes * step;
        const I32x8 s = __builtin_convertvector(load<I16x8>(in + k), I32x8);
        // Adding 2^30, a quarter of the 2^32 cycle, turns the sine into the cosine. At phase 0 the
        // two are 0 and 32765; the peak falls short of 32767 because the base is scaled by 16383
        // but shifted by 14.
        const I32x8 sin = s * sine_lanes(ph), cos = s * sine_lanes(ph + (1u << 30));
        std::memcpy(out_sin + k, &sin, sizeof sin);
        std::memcpy(out_cos + k, &cos, sizeof cos);
        phase += 8 * step;
    }
    // The last n modulo 8 samples, continuing from the phase the vector loop left.
    for (; k < n; ++k) {
        const int32_t s = in[k];
        out_sin[k] = s * sine_q15(phase);
        out_cos[k] = s * sine_q15(phase + (1u << 30));
        phase += step;
    }
    return phase;
}

#if VANTORELLE_X86_BUILDS
// sine_lanes with the table read by two gathers (the step's base and slope), for the builds that have
// them: the same entries, so the same values.
[[gnu::always_inline]] VANTORELLE_TARGET("avx2") inline simd::I32x8 sine_lanes_gathered(const simd::U32x8& ph) {
    using simd::I32x8;
    // The gathers scale the index by 8 bytes and read the slope one int after the base; both
    // depend on this layout.
    static_assert(sizeof(detail::SineStep) == 8 && offsetof(detail::SineStep, slope) == 4);
    __m256i index;
    const simd::U32x8 step = ph >> 22;
    // Copies the bits between the portable vector type and the intrinsic one without changing
    // them.
    std::memcpy(&index, &step, sizeof index);
    const int* table = reinterpret_cast<const int*>(detail::kSineSteps.data());
    // With a scale of 8 the step number is used as it is, with no doubling.
    const __m256i base = _mm256_i32gather_epi32(table, index, 8);
    const __m256i slope = _mm256_i32gather_epi32(table + 1, index, 8);
    I32x8 b, sl;
    std::memcpy(&b, &base, sizeof b);
    std::memcpy(&sl, &slope, sizeof sl);
    const I32x8 frac = (I32x8)(((ph & 0x3FFFFFu) + 127u) >> 8);
    return (b + frac * sl) >> 14;
}
#endif

// mix_body with each product rounded and shifted down as it is stored: (product + round) >> shift, as
// 32-bit values or cut to 16 bits.
template <typename Out>
[[gnu::always_inline]] inline Phase mix_scaled_body(const int16_t* in, int n, Phase phase, Phase step,
                                                    int32_t round, int shift, Out* out_sin, Out* out_cos) {
    using namespace simd;
    using I16x8 = int16_t __attribute__((vector_size(16)));
    const U32x8 lanes = {0, 1, 2, 3, 4, 5, 6, 7};
    // The 16-bit form keeps the low 16 bits of each lane without saturating, so round and shift
    // must bring the results into range. The largest product, 32768 × 32765, gives 32765 at shift
    // 15, but at shift 14 it gives 65530, which is stored as -6.
    const auto store = [](Out* to, const I32x8& v) {
        if constexpr (sizeof(Out) == 2) {
            const I16x8 h = __builtin_convertvector(v, I16x8);
            std::memcpy(to, &h, sizeof h);
        } else {
            std::memcpy(to, &v, sizeof v);
        }
    };
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const U32x8 ph = phase + lanes * step;
        const I32x8 s = __builtin_convertvector(load<I16x8>(in + k), I32x8);
        // A product is below 2^30 in magnitude, so a round of up to 2^30 can be added without
        // overflow. Half of 1 << shift rounds to nearest.
        store(out_sin + k, (s * sine_lanes(ph) + round) >> shift);
        store(out_cos + k, (s * sine_lanes(ph + (1u << 30)) + round) >> shift);
        phase += 8 * step;
    }
    for (; k < n; ++k) {
        const int32_t s = in[k];
        // Same order as in the vector loop, add, shift and then cut, so a sample's result does not
        // depend on whether it fell in a vector or in the remainder.
        out_sin[k] = static_cast<Out>((s * sine_q15(phase) + round) >> shift);
        out_cos[k] = static_cast<Out>((s * sine_q15(phase + (1u << 30)) + round) >> shift);
        phase += step;
    }
    return phase;
}

template <typename Out>
using MixScaledFn = Phase (*)(const int16_t*, int, Phase, Phase, int32_t, int, Out*, Out*);

// The body is always inlined, so it is compiled with this function's target and gets the wider
// instruction set without a copy of its source. The vectors stay eight lanes wide even here.
template <typename Out>
VANTORELLE_TARGET("avx512f")
Phase mix_scaled_512(const int16_t* in, int n, Phase phase, Phase step, int32_t round, int shift,
                     Out* out_sin, Out* out_cos) {
    return mix_scaled_body<Out>(in, n, phase, step, round, shift, out_sin, out_cos);
}
#if VANTORELLE_X86_BUILDS
// The 256-bit build reads the table by gathers; the rest as mix_scaled_body.
template <typename Out>
VANTORELLE_TARGET("avx2")
Phase mix_scaled_256(const int16_t* in, int n, Phase phase, Phase step, int32_t round, int shift,
                     Out* out_sin, Out* out_cos) {
    using namespace simd;
    using I16x8 = int16_t __attribute__((vector_size(16)));
    const U32x8 lanes = {0, 1, 2, 3, 4, 5, 6, 7};
    const auto store = [](Out* to, const I32x8& v) {
        if constexpr (sizeof(Out) == 2) {
            const I16x8 h = __builtin_convertvector(v, I16x8);
            std::memcpy(to, &h, sizeof h);
        } else {
            std::memcpy(to, &v, sizeof v);
        }
    };
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const U32x8 ph = phase + lanes * step;
        const I32x8 s = __builtin_convertvector(load<I16x8>(in + k), I32x8);
        // The cosine gathers again at the phase a quarter cycle on; the unsigned addition wraps,
        // so the index stays within the table.
        store(out_sin + k, (s * sine_lanes_gathered(ph) + round) >> shift);
        store(out_cos + k, (s * sine_lanes_gathered(ph + (1u << 30)) + round) >> shift);
        phase += 8 * step;
    }
    for (; k < n; ++k) {
        const int32_t s = in[k];
        out_sin[k] = static_cast<Out>((s * sine_q15(phase) + round) >> shift);
        out_cos[k] = static_cast<Out>((s * sine_q15(phase + (1u << 30)) + round) >> shift);
        phase += step;
    }
    return phase;
}
#else
// Without the x86 builds the target attribute and the gathers are absent, so this name stands for
// the portable body and mix_scaled_for needs no conditional code.
template <typename Out>
Phase mix_scaled_256(const int16_t* in, int n, Phase phase, Phase step, int32_t round, int shift,
                     Out* out_sin, Out* out_cos) {
    return mix_scaled_body(in, n, phase, step, round, shift, out_sin, out_cos);
}
#endif
template <typename Out>
Phase mix_scaled_128(const int16_t* in, int n, Phase phase, Phase step, int32_t round, int shift,
                     Out* out_sin, Out* out_cos) {
    return mix_scaled_body(in, n, phase, step, round, shift, out_sin, out_cos);
}

// Does not check the processor, so a caller naming an instruction set must have made sure it runs.
template <typename Out>
MixScaledFn<Out> mix_scaled_for(simd::Isa isa) {
    switch (isa) {
        case simd::Isa::k512:
            return mix_scaled_512<Out>;
        case simd::Isa::k256:
            return mix_scaled_256<Out>;
        case simd::Isa::k128:
            break;
    }
    return mix_scaled_128<Out>;
}

// These three wrappers share mix_body and differ only in the target it is inlined for.
VANTORELLE_TARGET("avx512f")
Phase mix_512(const int16_t* in, int n, Phase phase, Phase step, int32_t* out_sin, int32_t* out_cos) {
    return mix_body(in, n, phase, step, out_sin, out_cos);
}
VANTORELLE_TARGET("avx2")
Phase mix_256(const int16_t* in, int n, Phase phase, Phase step, int32_t* out_sin, int32_t* out_cos) {
    return mix_body(in, n, phase, step, out_sin, out_cos);
}
Phase mix_128(const int16_t* in, int n, Phase phase, Phase step, int32_t* out_sin, int32_t* out_cos) {
    return mix_body(in, n, phase, step, out_sin, out_cos);
}

using MixFn = Phase (*)(const int16_t*, int, Phase, Phase, int32_t*, int32_t*);

// As with mix_scaled_for, the choice is taken on trust; mix_block passes widest_isa, which has
// been checked.
MixFn mix_for(simd::Isa isa) {
    switch (isa) {
        case simd::Isa::k512:
            return mix_512;
        case simd::Isa::k256:
            return mix_256;
        case simd::Isa::k128:
            break;
    }
    return mix_128;
}

}  // namespace

// Chosen on first use and then fixed. The result is the phase after n samples, the starting phase
// of the next block.
Phase mix_block(const int16_t* in, int n, Phase phase, Phase step, int32_t* out_sin, int32_t* out_cos) {
    static const MixFn mix = mix_for(simd::widest_isa());
    return mix(in, n, phase, step, out_sin, out_cos);
}

Phase mix_block_at(simd::Isa isa, const int16_t* in, int n, Phase phase, Phase step, int32_t* out_sin,
                   int32_t* out_cos) {
    return mix_for(isa)(in, n, phase, step, out_sin, out_cos);
}

// Separate from the 16-bit function's choice: each output type has its own instantiation and its
// own static pointer.
Phase mix_block_scaled(const int16_t* in, int n, Phase phase, Phase step, int32_t round, int shift,
                       int32_t* out_sin, int32_t* out_cos) {
    static const MixScaledFn<int32_t> mix = mix_scaled_for<int32_t>(simd::widest_isa());
    return mix(in, n, phase, step, round, shift, out_sin, out_cos);
}

Phase mix_block_scaled_at(simd::Isa isa, const int16_t* in, int n, Phase phase, Phase step, int32_t round,
                          int shift, int32_t* out_sin, int32_t* out_cos) {
    return mix_scaled_for<int32_t>(isa)(in, n, phase, step, round, shift, out_sin, out_cos);
}

// Results are cut to 16 bits, not clamped, so the caller must choose a shift large enough for its
// input level.
Phase mix_block_scaled16(const int16_t* in, int n, Phase phase, Phase step, int32_t round, int shift,
                         int16_t* out_sin, int16_t* out_cos) {
    static const MixScaledFn<int16_t> mix = mix_scaled_for<int16_t>(simd::widest_isa());
    return mix(in, n, phase, step, round, shift, out_sin, out_cos);
}

Phase mix_block_scaled16_at(simd::Isa isa, const int16_t* in, int n, Phase phase, Phase step, int32_t round,
                            int shift, int16_t* out_sin, int16_t* out_cos) {
    return mix_scaled_for<int16_t>(isa)(in, n, phase, step, round, shift, out_sin, out_cos);
}

// Holds 257 entries, the peak at index 256 included, so a reader can mirror the quarter without a
// special case.
const int16_t* quarter_sine() {
    return detail::kQuarterSine;
}

}  // namespace vantorelle
