/*
 * Multiplies a run of 16-bit samples by Q15 weights in vector blocks and finishes the remainder in
 * the scalar loop. window_q15 has window_fn choose a build once and reuses it, while window_q15_at
 * chooses on each call. The builds share no state; they agree because each keeps bits 15..30 of
 * the product.
 */
#include "dsp/window_q15.h"

#include <cstring>

#if VANTORELLE_X86_BUILDS
#include <immintrin.h>
#endif

namespace vantorelle {

namespace {

VANTORELLE_SIMD_BEGIN

// Eight at a time through 32-bit products.
void window_128(const int16_t* x, const int16_t* w, int16_t* out, int n) {
    using I16x8 = int16_t __attribute__((vector_size(16)));
    using I32x8 = int32_t __attribute__((vector_size(32)));
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        I16x8 a;
        I16x8 b;
        std::memcpy(&a, x + j, sizeof a);
        std::memcpy(&b, w + j, sizeof b);
        const I32x8 p = (__builtin_convertvector(a, I32x8) * __builtin_convertvector(b, I32x8)) >> 15;
        // Narrowing keeps the low 16 bits, as the scalar cast does: -32768 × -32768 is 2^30, which
        // shifts to 32768 and is stored as -32768.
        const I16x8 r = __builtin_convertvector(p, I16x8);
        std::memcpy(out + j, &r, sizeof r);
    }
    // The last 0..7 samples, or the whole run when n is below 8.
    window_q15_plain(x + j, w + j, out + j, n - j);
}

#if VANTORELLE_X86_BUILDS
// Sixteen at a time: bits 15..30 of the product are the high half shifted up by one with the low half's
// top bit below it.
VANTORELLE_TARGET("avx2")
void window_256(const int16_t* x, const int16_t* w, int16_t* out, int n) {
    int j = 0;
    for (; j + 16 <= n; j += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + j));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + j));
        const __m256i hi = _mm256_mulhi_epi16(a, b);
        const __m256i lo = _mm256_mullo_epi16(a, b);
        // The low half needs the logical shift, since an arithmetic one would spread its top bit
        // over the whole result. For 16384 × 16384 the halves are 4096 and 0, giving 8192.
        const __m256i r = _mm256_or_si256(_mm256_slli_epi16(hi, 1), _mm256_srli_epi16(lo, 15));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), r);
    }
    window_q15_plain(x + j, w + j, out + j, n - j);
}
#endif

VANTORELLE_SIMD_END

using WindowFn = void (*)(const int16_t*, const int16_t*, int16_t*, int);

WindowFn window_fn(simd::Isa isa) {
#if VANTORELLE_X86_BUILDS
    if (isa != simd::Isa::k128) return window_256;
#else
    (void)isa;
#endif
    return window_128;
}

}  // namespace

void window_q15_plain(const int16_t* x, const int16_t* w, int16_t* out, int n) {
    for (int j = 0; j < n; ++j) out[j] = static_cast<int16_t>((int32_t{x[j]} * w[j]) >> 15);
}

void window_q15(const int16_t* x, const int16_t* w, int16_t* out, int n) {
    static const WindowFn fn = window_fn(simd::widest_isa());
    fn(x, w, out, n);
}

void window_q15_at(simd::Isa isa, const int16_t* x, const int16_t* w, int16_t* out, int n) {
    window_fn(isa)(x, w, out, n);
}

}  // namespace vantorelle
