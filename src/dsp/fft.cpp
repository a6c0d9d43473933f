// Fixed-point FFT and Hann window over the full-cycle sine table.
#include "dsp/fft.h"

#include <array>
#include <cstring>
#include <utility>

#include "dsp/simd.h"
#include "dsp/sine.h"

// Vector values pass only between helpers inlined into each build, so the compiler's note that their
// calling convention differs between instruction sets does not apply.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace vantorelle {

namespace {

constexpr int kMaxLog2 = 13;  // the twiddle table holds one cycle of 8192 entries

struct Twiddle {
    int32_t wr, wi;
};

// e^(-jπi/d) at half scale, from the half-step table; log2d = log2 of the span d.
inline Twiddle twiddle(const int16_t* table, int i, int log2d) {
    const int k = i << (12 - log2d);
    return {table[2048 + k] >> 1, (-static_cast<int32_t>(table[k])) >> 1};
}

// One butterfly with the stage halving; every result kept to its low 16 bits.
inline void butterfly(int16_t& ra, int16_t& ia, int16_t& rb, int16_t& ib, Twiddle w) {
    const int16_t tr = static_cast<int16_t>(((rb * w.wr) >> 15) - ((ib * w.wi) >> 15));
    const int16_t ti = static_cast<int16_t>(((rb * w.wi) >> 15) + ((ib * w.wr) >> 15));
    const int32_t ar = ra >> 1;
    const int32_t ai = ia >> 1;
    rb = static_cast<int16_t>(ar - tr);
    ib = static_cast<int16_t>(ai - ti);
    ra = static_cast<int16_t>(ar + tr);
    ia = static_cast<int16_t>(ai + ti);
}

template <bool kWithIm>
void bit_reverse(int16_t* re, int16_t* im, int n) {
    int j = 0;
    for (int i = 1; i < n; ++i) {
        int p = n >> 1;
        while (j + p > n - 1) p >>= 1;  // skip the leading set bits of j
        j = (j & (p - 1)) + p;
        if (j > i) {
            std::swap(re[i], re[j]);
            if constexpr (kWithIm) std::swap(im[i], im[j]);
        }
    }
}

// The butterfly stages of spans 2^first_log2d up to below 2^end_log2d, one twiddle at a time: the plain
// form.
void stages_plain(const int16_t* table, int16_t* re, int16_t* im, int log2n, int first_log2d, int end_log2d) {
    const int n = 1 << log2n;
    for (int log2d = first_log2d; log2d < end_log2d; ++log2d) {
        const int d = 1 << log2d;
        for (int i = 0; i < d; ++i) {
            const Twiddle w = twiddle(table, i, log2d);
            for (int a = i; a < n; a += 2 * d) butterfly(re[a], im[a], re[a + d], im[a + d], w);
        }
    }
}

// The twiddles of every span laid out in order, span d = 2^log2d at offset d, so a stage reads eight
// neighbouring ones at a time.
struct SpanTwiddles {
    std::array<int16_t, 8192> wr{}, wi{};
    SpanTwiddles() {
        const int16_t* table = full_sine();
        for (int log2d = 0; log2d < kMaxLog2; ++log2d)
            for (int i = 0; i < (1 << log2d); ++i) {
                const Twiddle w = twiddle(table, i, log2d);
                wr[static_cast<std::size_t>((1 << log2d) + i)] = static_cast<int16_t>(w.wr);
                wi[static_cast<std::size_t>((1 << log2d) + i)] = static_cast<int16_t>(w.wi);
            }
    }
};

const SpanTwiddles& span_twiddles() {
    static const SpanTwiddles t;
    return t;
}

using I16x8 = int16_t __attribute__((vector_size(16)));
using I16x16 = int16_t __attribute__((vector_size(32)));

[[gnu::always_inline]] inline simd::I32x8 widen(I16x8 v) {
    return __builtin_convertvector(v, simd::I32x8);
}
[[gnu::always_inline]] inline I16x8 cut(const simd::I32x8& v) {
    return __builtin_convertvector(v, I16x8);
}

template <typename V>
[[gnu::always_inline]] inline V load16(const int16_t* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V>
[[gnu::always_inline]] inline void store16(int16_t* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}

// Eight butterflies side by side, each as the plain one computes it, every result cut to 16 bits at the
// same places.
[[gnu::always_inline]] inline void butterflies(I16x8& ra, I16x8& ia, I16x8& rb, I16x8& ib, I16x8 wr16,
                                               I16x8 wi16) {
    using simd::I32x8;
    const I32x8 w_r = widen(wr16), w_i = widen(wi16), b_r = widen(rb), b_i = widen(ib);
    const I32x8 tr = widen(cut(((b_r * w_r) >> 15) - ((b_i * w_i) >> 15)));
    const I32x8 ti = widen(cut(((b_r * w_i) >> 15) + ((b_i * w_r) >> 15)));
    const I32x8 ar = widen(ra) >> 1, ai = widen(ia) >> 1;
    rb = cut(ar - tr);
    ib = cut(ai - ti);
    ra = cut(ar + tr);
    ia = cut(ai + ti);
}

// A stage of span 1, 2 or 4, sixteen points at a time: the upper and lower points of its butterflies are
// picked out of them and put back after.
template <int kD>
[[gnu::always_inline]] inline void small_span(int16_t* re, int16_t* im, int n, const int16_t* wr,
                                              const int16_t* wi) {
    I16x8 w_r, w_i;
    for (int l = 0; l < 8; ++l) {
        w_r[l] = wr[l % kD];
        w_i[l] = wi[l % kD];
    }
    for (int g = 0; g < n; g += 16) {
        const I16x16 r = load16<I16x16>(re + g), i = load16<I16x16>(im + g);
        I16x8 ra, ia, rb, ib;
        if constexpr (kD == 1) {
            ra = __builtin_shufflevector(r, r, 0, 2, 4, 6, 8, 10, 12, 14);
            rb = __builtin_shufflevector(r, r, 1, 3, 5, 7, 9, 11, 13, 15);
            ia = __builtin_shufflevector(i, i, 0, 2, 4, 6, 8, 10, 12, 14);
            ib = __builtin_shufflevector(i, i, 1, 3, 5, 7, 9, 11, 13, 15);
        } else if constexpr (kD == 2) {
            ra = __builtin_shufflevector(r, r, 0, 1, 4, 5, 8, 9, 12, 13);
            rb = __builtin_shufflevector(r, r, 2, 3, 6, 7, 10, 11, 14, 15);
            ia = __builtin_shufflevector(i, i, 0, 1, 4, 5, 8, 9, 12, 13);
            ib = __builtin_shufflevector(i, i, 2, 3, 6, 7, 10, 11, 14, 15);
        } else {
            ra = __builtin_shufflevector(r, r, 0, 1, 2, 3, 8, 9, 10, 11);
            rb = __builtin_shufflevector(r, r, 4, 5, 6, 7, 12, 13, 14, 15);
            ia = __builtin_shufflevector(i, i, 0, 1, 2, 3, 8, 9, 10, 11);
            ib = __builtin_shufflevector(i, i, 4, 5, 6, 7, 12, 13, 14, 15);
        }
        butterflies(ra, ia, rb, ib, w_r, w_i);
        I16x16 r_out, i_out;
        if constexpr (kD == 1) {
            r_out = __builtin_shufflevector(ra, rb, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
            i_out = __builtin_shufflevector(ia, ib, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
        } else if constexpr (kD == 2) {
            r_out = __builtin_shufflevector(ra, rb, 0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
            i_out = __builtin_shufflevector(ia, ib, 0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
        } else {
            r_out = __builtin_shufflevector(ra, rb, 0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
            i_out = __builtin_shufflevector(ia, ib, 0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
        }
        store16(re + g, r_out);
        store16(im + g, i_out);
    }
}

// The stages from span 2^first_log2d up, n at least 16, in vector registers. Butterflies of one stage
// touch disjoint pairs, so their order does not matter.
[[gnu::always_inline]] inline void stages_body(int16_t* re, int16_t* im, int log2n, int first_log2d) {
    const SpanTwiddles& t = span_twiddles();
    const int n = 1 << log2n;
    for (int log2d = first_log2d; log2d < log2n; ++log2d) {
        const int d = 1 << log2d;
        const int16_t* wr = t.wr.data() + d;
        const int16_t* wi = t.wi.data() + d;
        if (d == 1) {
            small_span<1>(re, im, n, wr, wi);
        } else if (d == 2) {
            small_span<2>(re, im, n, wr, wi);
        } else if (d == 4) {
            small_span<4>(re, im, n, wr, wi);
        } else {
            for (int b = 0; b < n; b += 2 * d)
                for (int i = 0; i < d; i += 8) {
                    I16x8 ra = load16<I16x8>(re + b + i), ia = load16<I16x8>(im + b + i);
                    I16x8 rb = load16<I16x8>(re + b + i + d), ib = load16<I16x8>(im + b + i + d);
                    butterflies(ra, ia, rb, ib, load16<I16x8>(wr + i), load16<I16x8>(wi + i));
                    store16(re + b + i, ra);
                    store16(im + b + i, ia);
                    store16(re + b + i + d, rb);
                    store16(im + b + i + d, ib);
                }
        }
    }
}

VANTORELLE_TARGET("avx2") void stages_256(int16_t* re, int16_t* im, int log2n, int first) {
    stages_body(re, im, log2n, first);
}
void stages_128(int16_t* re, int16_t* im, int log2n, int first) {
    stages_body(re, im, log2n, first);
}

using StagesFn = void (*)(int16_t*, int16_t*, int, int);

StagesFn stages_for(simd::Isa isa) {
    return isa == simd::Isa::k128 ? stages_128 : stages_256;
}

// Transforms below 16 points one twiddle at a time, the rest in vector registers.
void stages(simd::Isa isa, const int16_t* table, int16_t* re, int16_t* im, int log2n, int first_log2d) {
    if (log2n < 4)
        stages_plain(table, re, im, log2n, first_log2d, log2n);
    else
        stages_for(isa)(re, im, log2n, first_log2d);
}

// The widest build the processor runs; eight lanes are all a stage uses, so 512-bit processors run the
// 256-bit one.
simd::Isa fft_isa() {
    static const simd::Isa isa = simd::isa_supported(simd::Isa::k256) ? simd::Isa::k256 : simd::Isa::k128;
    return isa;
}

// kPlain: every stage one twiddle at a time.
enum class Build { kPlain, kVector };

int fft_complex(Build build, simd::Isa isa, int16_t* re, int16_t* im, int log2n) {
    if (log2n < 0 || log2n > kMaxLog2) return -1;
    const int16_t* table = full_sine();
    bit_reverse<true>(re, im, 1 << log2n);
    if (build == Build::kPlain)
        stages_plain(table, re, im, log2n, 0, log2n);
    else
        stages(isa, table, re, im, log2n, 0);
    return 0;
}

void fft_real(Build build, simd::Isa isa, int16_t* re, int16_t* im, int log2n) {
    if (log2n < 0 || log2n > kMaxLog2) return;
    const int n = 1 << log2n;
    if (n < 4) {
        for (int k = 0; k < n; ++k) im[k] = 0;
        fft_complex(build, isa, re, im, log2n);
        return;
    }
    const int16_t* table = full_sine();
    bit_reverse<false>(re, im, n);
    // Spans 1 and 2 fused over each group of four, starting from a zero imaginary part.
    const Twiddle w1 = twiddle(table, 0, 0);
    const Twiddle w2a = twiddle(table, 0, 1);
    const Twiddle w2b = twiddle(table, 1, 1);
    for (int g = 0; g < n; g += 4) {
        int16_t r0 = re[g], r1 = re[g + 1], r2 = re[g + 2], r3 = re[g + 3];
        int16_t i0 = 0, i1 = 0, i2 = 0, i3 = 0;
        butterfly(r0, i0, r1, i1, w1);
        butterfly(r2, i2, r3, i3, w1);
        butterfly(r0, i0, r2, i2, w2a);
        butterfly(r1, i1, r3, i3, w2b);
        re[g] = r0, re[g + 1] = r1, re[g + 2] = r2, re[g + 3] = r3;
        im[g] = i0, im[g + 1] = i1, im[g + 2] = i2, im[g + 3] = i3;
    }
    if (build == Build::kPlain)
        stages_plain(table, re, im, log2n, 2, log2n);
    else
        stages(isa, table, re, im, log2n, 2);
}

}  // namespace

int fft_q15(int16_t* re, int16_t* im, int log2n) {
    return fft_complex(Build::kVector, fft_isa(), re, im, log2n);
}
void fft_real_q15(int16_t* re, int16_t* im, int log2n) {
    fft_real(Build::kVector, fft_isa(), re, im, log2n);
}
int fft_q15_plain(int16_t* re, int16_t* im, int log2n) {
    return fft_complex(Build::kPlain, simd::Isa::k128, re, im, log2n);
}
void fft_real_q15_plain(int16_t* re, int16_t* im, int log2n) {
    fft_real(Build::kPlain, simd::Isa::k128, re, im, log2n);
}
int fft_q15_at(simd::Isa isa, int16_t* re, int16_t* im, int log2n) {
    return fft_complex(Build::kVector, isa, re, im, log2n);
}

void fft_window(int16_t* x, int n) {
    if (n < 2 || n > 8192 || (n & (n - 1)) != 0) return;
    const int16_t* table = full_sine();
    const int step = 8192 / n;
    const int h = n >> 1;
    for (int i = 0; i < h; ++i) {
        const int32_t w = 16384 - (table[2048 + i * step] >> 1);
        x[i] = static_cast<int16_t>((w * x[i]) >> 15);
        x[n - 1 - i] = static_cast<int16_t>((w * x[n - 1 - i]) >> 15);  // mirror: x[h + m] takes w[h-1-m]
    }
}

}  // namespace vantorelle
