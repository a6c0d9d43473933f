/*
 * Mixes one block of samples with two tones and writes four shifted products per sample, sine and
 * cosine of the first tone and then of the second. The public functions go through pair_for to
 * either an AVX2 loop over eight samples or a plain loop, which also finishes what the AVX2 loop
 * leaves over. Both advance the caller's phases by the block length, so the next call carries on
 * where this one stopped.
 */
#include "dsp/mix_scaled.h"


#if VANTORELLE_X86_BUILDS
#include <immintrin.h>
#endif

namespace vantorelle {

namespace {

// Samples of both tones one at a time.
void pair_tail(const int16_t* in, int n, Phase& phase_a, Phase step_a, Phase& phase_b, Phase step_b,
               int shift, int32_t* out) {
    // Both tones take the same sample but keep separate phases. With n at 0 neither the output nor
    // the phases change.
    for (int k = 0; k < n; ++k) {
        int32_t a[2];
        int32_t b[2];
        mix_down(in[k], phase_a, a);
        mix_down(in[k], phase_b, b);
        // Arithmetic shift without rounding. Sample 1000 at phase 0 with shift 4 gives a sine of 0
        // and a cosine of 32765000 >> 4 = 2047812.
        out[4 * k] = a[0] >> shift;
        out[4 * k + 1] = a[1] >> shift;
        out[4 * k + 2] = b[0] >> shift;
        out[4 * k + 3] = b[1] >> shift;
        phase_a += step_a;
        phase_b += step_b;
    }
}

#if VANTORELLE_X86_BUILDS

// Sine and cosine, Q15, of eight phases: the interpolation in vector lanes, the table read lane by lane
// (on the processors this runs on, a gather costs more than the eight reads it replaces).
[[gnu::always_inline]] VANTORELLE_TARGET("avx2") inline void sincos_256(__m256i ph, __m256i& sin, __m256i& cos) {
    using simd::I32x8;
    using simd::U32x8;
    // Taken as unsigned so that the shift by 22 below is logical; a signed shift would give
    // negative table indices from half a cycle up.
    const U32x8 p = (U32x8)ph;
    I32x8 bs, ss, bc, sc;
    for (int l = 0; l < 8; ++l) {
        const uint32_t i = p[l] >> 22;
        const detail::SineStep& a = detail::kSineSteps[i];
        // The step a quarter cycle ahead gives the cosine; the mask wraps step 768 round to step
        // 0.
        const detail::SineStep& b = detail::kSineSteps[(i + 256) & 1023];
        bs[l] = a.base;
        ss[l] = a.slope;
        bc[l] = b.base;
        sc[l] = b.slope;
    }
    // Weight from 0 to 16384, shared by sine and cosine because a quarter cycle does not touch the
    // low 22 bits. The cast to signed matters: slopes can be negative, and the shift by 14 must
    // keep the sign.
    const I32x8 w = (I32x8)(((p & 0x3FFFFFu) + 127u) >> 8);
    sin = (__m256i)((bs + w * ss) >> 14);
    cos = (__m256i)((bc + w * sc) >> 14);
}

// The two tones of eight samples: products, shift, and a 4 × 8 transpose into sample order.
VANTORELLE_TARGET("avx2")
void pair_256(const int16_t* in, int n, Phase& phase_a, Phase step_a, Phase& phase_b, Phase step_b, int shift,
              int32_t* out) {
    // Multiplied by the step, these give each lane its own sample's offset from the starting
    // phase.
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i step_a8 = _mm256_set1_epi32(static_cast<int>(8 * step_a));
    const __m256i step_b8 = _mm256_set1_epi32(static_cast<int>(8 * step_b));
    __m256i pa = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(phase_a)),
                                  _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(step_a))));
    __m256i pb = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(phase_b)),
                                  _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(step_b))));
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i s = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k)));
        __m256i sa, ca, sb, cb;
        sincos_256(pa, sa, ca);
        sincos_256(pb, sb, cb);
        // Products of a 16-bit sample and a Q15 value fit in 32 bits, so keeping only the low half
        // of each multiplication loses nothing.
        sa = _mm256_srai_epi32(_mm256_mullo_epi32(s, sa), shift);
        ca = _mm256_srai_epi32(_mm256_mullo_epi32(s, ca), shift);
        sb = _mm256_srai_epi32(_mm256_mullo_epi32(s, sb), shift);
        cb = _mm256_srai_epi32(_mm256_mullo_epi32(s, cb), shift);
        const __m256i t0 = _mm256_unpacklo_epi32(sa, ca);  // samples 0, 1 | 4, 5 of tone a
        const __m256i t1 = _mm256_unpackhi_epi32(sa, ca);  // 2, 3 | 6, 7
        const __m256i t2 = _mm256_unpacklo_epi32(sb, cb);
        const __m256i t3 = _mm256_unpackhi_epi32(sb, cb);
        const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);  // sample 0 | 4
        const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);  // 1 | 5
        const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);  // 2 | 6
        const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);  // 3 | 7
        // Four values per sample, so sample k starts at out + 4k and a turn writes 32 values in
        // four stores.
        __m256i* o = reinterpret_cast<__m256i*>(out + 4 * k);
        _mm256_storeu_si256(o, _mm256_permute2x128_si256(u0, u1, 0x20));
        _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(u2, u3, 0x20));
        _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(u0, u1, 0x31));
        _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(u2, u3, 0x31));
        pa = _mm256_add_epi32(pa, step_a8);
        pb = _mm256_add_epi32(pb, step_b8);
    }
    // Must come before pair_tail, which reads the phases as its starting point and adds the
    // remaining steps itself.
    phase_a += static_cast<uint32_t>(k) * step_a;
    phase_b += static_cast<uint32_t>(k) * step_b;
    pair_tail(in + k, n - k, phase_a, step_a, phase_b, step_b, shift, out + 4 * k);
}

#endif

using PairFn = void (*)(const int16_t*, int, Phase&, Phase, Phase&, Phase, int, int32_t*);

// Either wide instruction set leads to the AVX2 build, and only if the processor reports AVX2;
// anything else gets the plain loop.
PairFn pair_for(simd::Isa isa) {
#if VANTORELLE_X86_BUILDS
    if (isa != simd::Isa::k128 && simd::isa_supported(simd::Isa::k256)) return pair_256;
#else
    (void)isa;
#endif
    return pair_tail;
}

}  // namespace

// The choice is made once, on the first call, and reused by all later ones.
void mix_pair_interleaved(const int16_t* in, int n, Phase& phase_a, Phase step_a, Phase& phase_b,
                          Phase step_b, int shift, int32_t* out) {
    static const PairFn mix = pair_for(simd::widest_isa());
    mix(in, n, phase_a, step_a, phase_b, step_b, shift, out);
}

// Selects on every call; a request the processor cannot run ends in the plain loop rather than in
// unsupported instructions.
void mix_pair_interleaved_at(simd::Isa isa, const int16_t* in, int n, Phase& phase_a, Phase step_a,
                             Phase& phase_b, Phase step_b, int shift, int32_t* out) {
    pair_for(isa)(in, n, phase_a, step_a, phase_b, step_b, shift, out);
}

}  // namespace vantorelle
