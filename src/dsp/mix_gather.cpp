/*
 * Multiplies blocks of 16-bit samples by the sine and cosine of a running phase, with AVX2 and
 * AVX-512 loops that read the interpolation table by gathers. One group of functions mixes a
 * single tone into two arrays as (product + bias) >> shift; the other mixes two tones and
 * interleaves four shifted products per sample. The public functions choose a build, either once
 * from the widest instruction set or per call from the one given. A vector loop takes whole groups
 * of lanes, moves the phase past them and leaves the rest to a one-at-a-time tail, so consecutive
 * blocks continue the same phase.
 */
#include "dsp/mix_gather.h"

#include "dsp/int_blocks.h"

#if VANTORELLE_X86_BUILDS
// The compiler's own 512-bit helpers start from an undefined register, which it then warns of.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#endif

namespace vantorelle {

namespace {

// Index 2i must land on the base of step i and 2i + 1 on its slope; another field or padding would
// make the gathers pick up the wrong words.
static_assert(sizeof(detail::SineStep) == 2 * sizeof(int32_t), "the gathers read the steps as int32 pairs");

// Adds in unsigned so that an overflow wraps as it does in the vector lanes, then returns to
// signed before shifting so that the sign is kept. A bias of half the divisor rounds to nearest:
// scaled(7, 2, 2) is 9 >> 2 = 2, and scaled(-5, 2, 2) is -3 >> 2 = -1.
int32_t scaled(int32_t x, int32_t bias, int shift) {
    return static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(bias)) >> shift;
}

// The samples the vector loop leaves, one at a time.
Phase mix_tail(const int16_t* in, int n, Phase phase, Phase step, int32_t* out_sin, int32_t* out_cos, int32_t bias, int shift) {
    // With n at 0, as when the block was a whole number of vectors, nothing is written and the
    // phase comes back unchanged.
    for (int k = 0; k < n; ++k) {
        int32_t out[2];
        mix_down(in[k], phase, out);
        out_sin[k] = scaled(out[0], bias, shift);
        out_cos[k] = scaled(out[1], bias, shift);
        phase += step;
    }
    return phase;
}

// Samples of both tones one at a time.
void pair_tail(const int16_t* in, int n, Phase& phase_a, Phase step_a, Phase& phase_b, Phase step_b, int shift,
               int32_t* out) {
    for (int k = 0; k < n; ++k) {
        int32_t a[2];
        int32_t b[2];
        mix_down(in[k], phase_a, a);
        mix_down(in[k], phase_b, b);
        // No bias here: the arithmetic shift rounds towards minus infinity, so -5 >> 1 gives -3.
        // The vector build shifts the same way.
        out[4 * k] = a[0] >> shift;
        out[4 * k + 1] = a[1] >> shift;
        out[4 * k + 2] = b[0] >> shift;
        out[4 * k + 3] = b[1] >> shift;
        phase_a += step_a;
        phase_b += step_b;
    }
}

#if VANTORELLE_X86_BUILDS

// The table seen as a flat run of int32 values, base and slope alternating, which is the form the
// gather intrinsics address.
const int* step_table() {
    return reinterpret_cast<const int*>(detail::kSineSteps.data());
}

// Sine and cosine, Q15, of eight phases, the table read by gathers.
VANTORELLE_TARGET("avx2")
[[gnu::always_inline]] inline void sincos_256(__m256i ph, const int* table, __m256i& sin, __m256i& cos) {
    // The top ten bits of the phase choose one of 1024 steps. The shift has to be logical, since
    // phases from half a cycle up have the sign bit set.
    const __m256i i = _mm256_srli_epi32(ph, 22);
    // Doubled because a step is two int32 values and the gathers below scale their index by 4
    // bytes: step 3 has its base at int 6, byte 24.
    const __m256i is = _mm256_slli_epi32(i, 1);
    // Cosine is sine a quarter cycle on, which is 256 steps. The mask wraps the last quarter back
    // to the start: step 900 reads step 132.
    const __m256i ic = _mm256_slli_epi32(_mm256_and_si256(_mm256_add_epi32(i, _mm256_set1_epi32(256)),
                                                          _mm256_set1_epi32(1023)),
                                         1);
    // The low 22 bits, rounded to a weight from 0 to 16384 between this table entry and the next.
    // A quarter cycle leaves these bits alone, so one weight serves both sine and cosine.
    const __m256i w = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_and_si256(ph, _mm256_set1_epi32(0x3FFFFF)), _mm256_set1_epi32(127)), 8);
    // Linear interpolation, (base + weight × slope) >> 14. At phase 0x20200000 the step is 128 and
    // the weight 8192: base 16383 × 23170 + 8191 plus 8192 × 141, shifted, gives 23239.
    sin = _mm256_srai_epi32(_mm256_add_epi32(_mm256_i32gather_epi32(table, is, 4),
                                             _mm256_mullo_epi32(w, _mm256_i32gather_epi32(table + 1, is, 4))),
                            14);
    cos = _mm256_srai_epi32(_mm256_add_epi32(_mm256_i32gather_epi32(table, ic, 4),
                                             _mm256_mullo_epi32(w, _mm256_i32gather_epi32(table + 1, ic, 4))),
                            14);
}

// The two tones of eight samples: products, shift, and a 4 × 8 transpose into sample order.
VANTORELLE_TARGET("avx2")
void pair_256(const int16_t* in, int n, Phase& phase_a, Phase step_a, Phase& phase_b, Phase step_b, int shift,
              int32_t* out) {
    const int* table = step_table();
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // The advance of a whole vector; the product wraps modulo 2^32, which is a whole number of
    // cycles and so harmless to the phase.
    const __m256i step_a8 = _mm256_set1_epi32(static_cast<int>(8 * step_a));
    const __m256i step_b8 = _mm256_set1_epi32(static_cast<int>(8 * step_b));
    // Lane l starts at phase_a + l × step_a, so the lanes are the phases of eight consecutive
    // samples.
    __m256i pa = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(phase_a)),
                                  _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(step_a))));
    __m256i pb = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(phase_b)),
                                  _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(step_b))));
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        // Sign-extended to 32 bits first, because the products need the full width. The load may
        // be unaligned, so the input can start at any sample.
        const __m256i s = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k)));
        __m256i sa, ca, sb, cb;
        sincos_256(pa, table, sa, ca);
        sincos_256(pb, table, sb, cb);
        // The low 32 bits hold the whole product: a 16-bit sample times a Q15 value stays below
        // 2^30 in magnitude.
        sa = _mm256_srai_epi32(_mm256_mullo_epi32(s, sa), shift);
        ca = _mm256_srai_epi32(_mm256_mullo_epi32(s, ca), shift);
        sb = _mm256_srai_epi32(_mm256_mullo_epi32(s, sb), shift);
        cb = _mm256_srai_epi32(_mm256_mullo_epi32(s, cb), shift);
        // The unpacks work within each 128-bit half, so t0 holds sin0 cos0 sin1 cos1 in its low
        // half and the same for samples 4 and 5 in its high half. Pairing 64-bit pieces with tone
        // b then completes one sample per half.
        const __m256i t0 = _mm256_unpacklo_epi32(sa, ca);  // samples 0, 1 | 4, 5 of tone a
        const __m256i t1 = _mm256_unpackhi_epi32(sa, ca);  // 2, 3 | 6, 7
        const __m256i t2 = _mm256_unpacklo_epi32(sb, cb);
        const __m256i t3 = _mm256_unpackhi_epi32(sb, cb);
        const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);  // sample 0 | 4
        const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);  // 1 | 5
        const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);  // 2 | 6
        const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);  // 3 | 7
        __m256i* o = reinterpret_cast<__m256i*>(out + 4 * k);
        // The halves are now whole samples but out of order. Selector 0x20 joins the two low
        // halves (samples 0 and 1, then 2 and 3), and 0x31 the two high halves (4 and 5, then 6
        // and 7).
        _mm256_storeu_si256(o, _mm256_permute2x128_si256(u0, u1, 0x20));
        _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(u2, u3, 0x20));
        _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(u0, u1, 0x31));
        _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(u2, u3, 0x31));
        pa = _mm256_add_epi32(pa, step_a8);
        pb = _mm256_add_epi32(pb, step_b8);
    }
    // The caller's phases are moved past the vector samples before the tail runs, because the tail
    // starts from them and advances them the rest of the way. For n = 19 that is 16 steps here and
    // 3 in the tail.
    phase_a += static_cast<uint32_t>(k) * step_a;
    phase_b += static_cast<uint32_t>(k) * step_b;
    pair_tail(in + k, n - k, phase_a, step_a, phase_b, step_b, shift, out + 4 * k);
}

// One tone in AVX2, with the same table arithmetic as sincos_256 but its constants set up once
// outside the loop. Returns the phase of the sample after the block, to be passed in for the next
// one.
VANTORELLE_TARGET("avx2")
Phase gather_256(const int16_t* in, int n, Phase phase, Phase step, int32_t* out_sin, int32_t* out_cos, int32_t bias, int shift) {
    const int* table = step_table();
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i step8 = _mm256_set1_epi32(static_cast<int>(8 * step));
    const __m256i frac_mask = _mm256_set1_epi32(0x3FFFFF);
    const __m256i round = _mm256_set1_epi32(127);
    const __m256i quarter = _mm256_set1_epi32(256);
    const __m256i steps = _mm256_set1_epi32(1023);
    const __m256i vbias = _mm256_set1_epi32(bias);
    __m256i ph = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(phase)),
                                  _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(step))));
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i s = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k)));
        const __m256i i = _mm256_srli_epi32(ph, 22);
        const __m256i is = _mm256_slli_epi32(i, 1);
        const __m256i ic = _mm256_slli_epi32(_mm256_and_si256(_mm256_add_epi32(i, quarter), steps), 1);
        const __m256i w = _mm256_srli_epi32(_mm256_add_epi32(_mm256_and_si256(ph, frac_mask), round), 8);
        const __m256i sin = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_i32gather_epi32(table, is, 4),
                             _mm256_mullo_epi32(w, _mm256_i32gather_epi32(table + 1, is, 4))),
            14);
        const __m256i cos = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_i32gather_epi32(table, ic, 4),
                             _mm256_mullo_epi32(w, _mm256_i32gather_epi32(table + 1, ic, 4))),
            14);
        // The bias goes in before the shift, in wrapping lanes as in scaled. Sample 1000 at phase
        // 0 has the cosine product 32765000; with bias 16384 and shift 15 it becomes 1000, where
        // without the bias it would be 999.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out_sin + k),
                            _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(s, sin), vbias), shift));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out_cos + k),
                            _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(s, cos), vbias), shift));
        ph = _mm256_add_epi32(ph, step8);
    }
    phase += static_cast<uint32_t>(k) * step;
    return mix_tail(in + k, n - k, phase, step, out_sin + k, out_cos + k, bias, shift);
}

// The AVX-512 form of gather_256, sixteen samples a turn. Up to fifteen samples are left for
// mix_tail, so short blocks run mostly or wholly in the plain loop.
VANTORELLE_TARGET("avx512f")
Phase gather_512(const int16_t* in, int n, Phase phase, Phase step, int32_t* out_sin, int32_t* out_cos, int32_t bias, int shift) {
    const int* table = step_table();
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i step16 = _mm512_set1_epi32(static_cast<int>(16 * step));
    const __m512i frac_mask = _mm512_set1_epi32(0x3FFFFF);
    const __m512i round = _mm512_set1_epi32(127);
    const __m512i quarter = _mm512_set1_epi32(256);
    const __m512i steps = _mm512_set1_epi32(1023);
    const __m512i vbias = _mm512_set1_epi32(bias);
    __m512i ph = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(phase)),
                                  _mm512_mullo_epi32(lanes, _mm512_set1_epi32(static_cast<int>(step))));
    int k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m512i s = _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k)));
        const __m512i i = _mm512_srli_epi32(ph, 22);
        const __m512i is = _mm512_slli_epi32(i, 1);
        const __m512i ic = _mm512_slli_epi32(_mm512_and_si512(_mm512_add_epi32(i, quarter), steps), 1);
        const __m512i w = _mm512_srli_epi32(_mm512_add_epi32(_mm512_and_si512(ph, frac_mask), round), 8);
        // The 512-bit gather takes the index before the table, the reverse of the 256-bit one.
        const __m512i sin = _mm512_srai_epi32(
            _mm512_add_epi32(_mm512_i32gather_epi32(is, table, 4),
                             _mm512_mullo_epi32(w, _mm512_i32gather_epi32(is, table + 1, 4))),
            14);
        const __m512i cos = _mm512_srai_epi32(
            _mm512_add_epi32(_mm512_i32gather_epi32(ic, table, 4),
                             _mm512_mullo_epi32(w, _mm512_i32gather_epi32(ic, table + 1, 4))),
            14);
        _mm512_storeu_si512(out_sin + k, _mm512_srai_epi32(_mm512_add_epi32(_mm512_mullo_epi32(s, sin), vbias),
                                                           static_cast<unsigned>(shift)));
        _mm512_storeu_si512(out_cos + k, _mm512_srai_epi32(_mm512_add_epi32(_mm512_mullo_epi32(s, cos), vbias),
                                                           static_cast<unsigned>(shift)));
        ph = _mm512_add_epi32(ph, step16);
    }
    phase += static_cast<uint32_t>(k) * step;
    return mix_tail(in + k, n - k, phase, step, out_sin + k, out_cos + k, bias, shift);
}

#pragma GCC diagnostic pop
#endif

// Without gathers the work takes two passes: mix_block_at writes the full products, then
// shift_round goes over each output array. The second pass is skipped when bias and shift are both
// 0, as the products are then already the result.
Phase gather_128(const int16_t* in, int n, Phase phase, Phase step, int32_t* out_sin, int32_t* out_cos,
                 int32_t bias, int shift) {
    const Phase end = mix_block_at(simd::Isa::k128, in, n, phase, step, out_sin, out_cos);
    if (bias != 0 || shift != 0) {
        shift_round(out_sin, n, bias, shift);
        shift_round(out_cos, n, bias, shift);
    }
    return end;
}

using MixFn = Phase (*)(const int16_t*, int, Phase, Phase, int32_t*, int32_t*, int32_t, int);

// Maps an instruction set to a build without asking whether the processor has it, so the caller
// must pass one that isa_supported accepts. Outside x86 builds every choice leads to gather_128.
MixFn gather_for(simd::Isa isa) {
#if VANTORELLE_X86_BUILDS
    switch (isa) {
        case simd::Isa::k512:
            return gather_512;
        case simd::Isa::k256:
            return gather_256;
        case simd::Isa::k128:
            break;
    }
#else
    (void)isa;
#endif
    return gather_128;
}

using PairFn = void (*)(const int16_t*, int, Phase&, Phase, Phase&, Phase, int, int32_t*);

// Unlike gather_for, this checks for AVX2 itself, so a wide request on a processor without it
// falls back to the plain loop.
PairFn pair_for(simd::Isa isa) {
#if VANTORELLE_X86_BUILDS
    // The 512-bit processors all run the 256-bit build; wider registers would only widen the transpose.
    if (isa != simd::Isa::k128 && simd::isa_supported(simd::Isa::k256)) return pair_256;
#else
    (void)isa;
#endif
    return pair_tail;
}

}  // namespace

// The build is chosen on the first call and kept in a local static, whose initialization is
// thread-safe; later calls cost one indirect call.
void mix_pair_interleaved(const int16_t* in, int n, Phase& phase_a, Phase step_a, Phase& phase_b, Phase step_b,
                          int shift, int32_t* out) {
    static const PairFn mix = pair_for(simd::widest_isa());
    mix(in, n, phase_a, step_a, phase_b, step_b, shift, out);
}

// Chooses again on every call, so different builds can be run on the same input and compared.
void mix_pair_interleaved_at(simd::Isa isa, const int16_t* in, int n, Phase& phase_a, Phase step_a,
                             Phase& phase_b, Phase step_b, int shift, int32_t* out) {
    pair_for(isa)(in, n, phase_a, step_a, phase_b, step_b, shift, out);
}

// Keeps its own choice, made on the first call. The returned phase must be fed to the next block
// for the tone to continue without a jump.
Phase mix_block_gather(const int16_t* in, int n, Phase phase, Phase step, int32_t* out_sin, int32_t* out_cos, int32_t bias, int shift) {
    static const MixFn mix = gather_for(simd::widest_isa());
    return mix(in, n, phase, step, out_sin, out_cos, bias, shift);
}

// The instruction set must be one the processor runs, since gather_for does not check it.
Phase mix_block_gather_at(simd::Isa isa, const int16_t* in, int n, Phase phase, Phase step, int32_t* out_sin,
                          int32_t* out_cos, int32_t bias, int shift) {
    return gather_for(isa)(in, n, phase, step, out_sin, out_cos, bias, shift);
}

}  // namespace vantorelle
