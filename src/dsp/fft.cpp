// Fixed-point FFT and Hann window over the full-cycle sine table.
#include "dsp/fft.h"

#include <utility>

#include "dsp/sine.h"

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

// The butterfly stages from span 2^first_log2d up.
void stages(const int16_t* table, int16_t* re, int16_t* im, int log2n, int first_log2d) {
    const int n = 1 << log2n;
    for (int log2d = first_log2d; log2d < log2n; ++log2d) {
        const int d = 1 << log2d;
        for (int i = 0; i < d; ++i) {
            const Twiddle w = twiddle(table, i, log2d);
            for (int a = i; a < n; a += 2 * d) butterfly(re[a], im[a], re[a + d], im[a + d], w);
        }
    }
}

}  // namespace

int fft_q15(int16_t* re, int16_t* im, int log2n) {
    if (log2n < 0 || log2n > kMaxLog2) return -1;
    const int16_t* table = full_sine();
    bit_reverse<true>(re, im, 1 << log2n);
    stages(table, re, im, log2n, 0);
    return 0;
}

void fft_real_q15(int16_t* re, int16_t* im, int log2n) {
    if (log2n < 0 || log2n > kMaxLog2) return;
    const int n = 1 << log2n;
    if (n < 4) {
        for (int k = 0; k < n; ++k) im[k] = 0;
        fft_q15(re, im, log2n);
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
    stages(table, re, im, log2n, 2);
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
