/*
 * Builds a 16-bit copy of a 32-bit filter and supplies the kernels that compute its two branch
 * sums together. fir16_from narrows and pads the taps, then stores the chosen kernel in the
 * filter, so each output is one indirect call with no further dispatch. The vector kernels handle
 * whole registers with no tail loop and rely on that padding. Once the histories are full,
 * fir16_rewind must run before the next sample is stored.
 */
#include "dsp/fir16.h"

#include <cstring>
#include <new>

#if VANTORELLE_X86_BUILDS
#include <immintrin.h>
#endif

namespace vantorelle {

namespace {

#if VANTORELLE_X86_BUILDS
// Wrapping sum of four lanes: 0x4E swaps the 64-bit halves, 0xB1 swaps neighbours, so {1, 2, 3, 4}
// becomes {4, 6, 4, 6}, then 10 in the lowest lane.
[[gnu::always_inline]] inline int32_t lanes_sum(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
    return _mm_cvtsi128_si32(v);
}

VANTORELLE_TARGET("avx2")
void pair_256(const int16_t* x_i, const int16_t* x_q, const int16_t* c, int n, int32_t out[2]) {
    __m256i a_i = _mm256_setzero_si256(), a_q = _mm256_setzero_si256();
    for (int k = 0; k < n; k += 16) {
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + k));
        a_i = _mm256_add_epi32(
            a_i, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x_i + k)), t));
        a_q = _mm256_add_epi32(
            a_q, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x_q + k)), t));
    }
    out[0] = lanes_sum(_mm_add_epi32(_mm256_castsi256_si128(a_i), _mm256_extracti128_si256(a_i, 1)));
    out[1] = lanes_sum(_mm_add_epi32(_mm256_castsi256_si128(a_q), _mm256_extracti128_si256(a_q, 1)));
}

void pair_128(const int16_t* x_i, const int16_t* x_q, const int16_t* c, int n, int32_t out[2]) {
    __m128i a_i = _mm_setzero_si128(), a_q = _mm_setzero_si128();
    for (int k = 0; k < n; k += 8) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + k));
        a_i =
            _mm_add_epi32(a_i, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x_i + k)), t));
        a_q =
            _mm_add_epi32(a_q, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x_q + k)), t));
    }
    out[0] = lanes_sum(a_i);
    out[1] = lanes_sum(a_q);
}
#endif

}  // namespace

void fir16_pair_plain(const int16_t* x_i, const int16_t* x_q, const int16_t* coefs, int n, int32_t out[2]) {
    uint32_t acc_i = 0, acc_q = 0;
    for (int k = 0; k < n; ++k) {
        // A 16-bit product fits int32_t; adding as unsigned makes overflow of the sum wrap instead
        // of being undefined.
        acc_i += static_cast<uint32_t>(int32_t{x_i[k]} * coefs[k]);
        acc_q += static_cast<uint32_t>(int32_t{x_q[k]} * coefs[k]);
    }
    out[0] = static_cast<int32_t>(acc_i);
    out[1] = static_cast<int32_t>(acc_q);
}

Fir16PairFn fir16_pair_fn_at(simd::Isa isa) {
#if VANTORELLE_X86_BUILDS
    // The 16-bit multiply-add of 512-bit registers is not in AVX-512F; its processors all run the
    // 256-bit build.
    return isa == simd::Isa::k128 ? pair_128 : pair_256;
#else
    (void)isa;
    return fir16_pair_plain;
#endif
}

Fir16PairFn fir16_pair_fn() {
    static const Fir16PairFn fn = fir16_pair_fn_at(simd::widest_isa());
    return fn;
}

std::unique_ptr<Fir16> fir16_from(const FirFilter& f) {
    if (!f.shared_taps || f.coef_i.empty()) return nullptr;
    std::unique_ptr<Fir16> g;
    try {
        g = std::make_unique<Fir16>();
        // Rounds up to whole 256-bit registers: 65 taps become 80, with 15 zeros in front. The
        // longest filter, 1023 taps, becomes 1024, half the history.
        const int32_t padded = (f.length + 15) / 16 * 16;
        g->coefs.assign(static_cast<std::size_t>(padded), 0);
        for (int32_t k = 0; k < f.length; ++k)
            g->coefs[static_cast<std::size_t>(padded - f.length + k)] =
                static_cast<int16_t>(f.coef_i[static_cast<std::size_t>(k)]);  // Q15, within ±32767
        g->length = padded;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    g->decimation = f.decimation;
    // Starting one filter length in puts zeroed history behind the first outputs, so p - length
    // never goes negative.
    g->pointer = g->length;
    g->pair = fir16_pair_fn();
    return g;
}

namespace detail {
void fir16_rewind(Fir16& f) {
    const std::size_t n = static_cast<std::size_t>(f.length);
    // Keeps the newest n samples, the whole span the next output can read.
    std::memmove(f.buf_i.data(), f.buf_i.data() + 2048 - n, n * sizeof(int16_t));
    std::memmove(f.buf_q.data(), f.buf_q.data() + 2048 - n, n * sizeof(int16_t));
    f.pointer = f.length;
}
}  // namespace detail

}  // namespace vantorelle
