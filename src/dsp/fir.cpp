// Creation, design and release of FIR filters; the per-sample step is inline in the header.
#include "dsp/fir.h"

#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

#include "dsp/simd.h"

// Vector values pass only between helpers inlined into each build, so the compiler's note that their
// calling convention differs between instruction sets does not apply.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace vantorelle {

namespace {

// Scales by 32767 and rounds halves upward: 0.5 becomes 16384 and -0.5 becomes -16383. The result
// is empty for a null table, a count below 1 or failed memory, so a caller that must tell these
// apart checks its own arguments, as create does.
template <typename Real>
std::vector<int32_t> to_q15(const Real* values, int n) {
    std::vector<int32_t> out;
    if (values == nullptr || n <= 0) return out;
    try {
        out.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return {};
    }
    for (int k = 0; k < n; ++k) {
        double v = std::floor(static_cast<double>(values[k]) * 32767.0 + 0.5);
        // NaN has to go before the clamps, because it passes both comparisons unchanged and its
        // conversion to an integer is undefined. Infinities are caught by the clamps.
        if (std::isnan(v)) v = 0.0;
        if (v > 32767.0) v = 32767.0;
        if (v < -32767.0) v = -32767.0;
        out[k] = static_cast<int32_t>(v);
    }
    return out;
}

template <typename Real>
std::unique_ptr<FirFilter> create(int length, int decimation, const Real* coefs_i, const Real* coefs_q) {
    // The sample buffers are handled as 1024 places, so 1023 taps leave at least one free place
    // after fir_rewind.
    if (length < 1 || length > 1023 || decimation < 1) return nullptr;
    std::unique_ptr<FirFilter> f;
    try {
        f = std::make_unique<FirFilter>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    f->length = length;
    f->decimation = decimation;
    // Leaves length places below the pointer, as many as one output window reaches back over;
    // fir_rewind restores the same position.
    f->pointer = length;
    f->counter = 0;
    f->coef_i = to_q15(coefs_i, length);
    f->coef_q = to_q15(coefs_q, length);
    // An empty result for a table that was given means the conversion ran out of memory.
    if ((coefs_i != nullptr && f->coef_i.empty()) || (coefs_q != nullptr && f->coef_q.empty()))
        return nullptr;
    // Compared after rounding, so tables that differ only below Q15 resolution also share. The
    // empty test matters because two absent tables would compare equal. fir_outputs uses the flag
    // to run both branches in one pass.
    f->shared_taps = !f->coef_i.empty() && f->coef_i == f->coef_q;
    return f;
}

}  // namespace

std::vector<int32_t> coef_to_q15(const double* values, int n) {
    return to_q15(values, n);
}

std::vector<int32_t> coef_to_q15(const float* values, int n) {
    return to_q15(values, n);
}

std::unique_ptr<FirFilter> fir_create(int length, int decimation, const float* coefs_i,
                                      const float* coefs_q) {
    return create(length, decimation, coefs_i, coefs_q);
}

std::unique_ptr<FirFilter> fir_create_d(int length, int decimation, const double* coefs_i,
                                        const double* coefs_q) {
    return create(length, decimation, coefs_i, coefs_q);
}

std::unique_ptr<FirFilter> fir_lowpass(int length, int decimation, double cutoff) {
    // Length is checked here because it sizes the allocation below; decimation is left to create.
    if (length < 1 || length > 1023) return nullptr;
    std::vector<double> taps;
    try {
        taps.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    constexpr double pi = std::numbers::pi;
    // Falls between two taps when length is even: 4 taps centre on 1.5 and 5 taps on 2, which
    // keeps the response symmetric.
    const double centre = (length - 1) * 0.5;
    double sum = 0.0;
    for (int i = 0; i < length; ++i) {
        // cutoff is in cycles per sample. With 0.25 and five taps, x runs -1, -0.5, 0, 0.5, 1, so
        // the outer taps land on the zeros of the sinc.
        const double x = 2.0 * cutoff * (i - centre);
        // The middle tap of an odd length would otherwise compute 0 / 0.
        const double sinc = std::fabs(x) < 1e-10 ? 1.0 : std::sin(pi * x) / (pi * x);
        // A single tap has no window span; its Hamming weight is taken as 1.
        const double w = length > 1 ? 0.54 - 0.46 * std::cos(2.0 * pi * i / (length - 1)) : 1.0;
        const double h = cutoff * sinc;
        taps[i] = 2.0 * w * h;
        // Sums magnitudes rather than signed values. After the division the magnitudes total 1, so
        // before rounding no input can produce an output above its own peak, and the gain at zero
        // frequency falls below 1 when some taps are negative.
        sum += std::fabs(taps[i]);
    }
    // A cutoff of 0 makes every tap zero; they then stay zero instead of being divided by zero.
    if (sum > 0.0) {
        for (double& t : taps) t /= sum;
    }
    // Passing one table for both branches yields equal converted tables, so the filter takes the
    // shared path.
    return create(length, decimation, taps.data(), taps.data());
}

void fir_free(std::unique_ptr<FirFilter>& filter) {
    filter.reset();
}

namespace {

// The vector form of fir_mac_plain in registers of V (the build's own width): two accumulators for the
// bulk, then the rest in halving widths with the sums folded down alongside.
template <typename V>
[[gnu::always_inline]] inline int32_t mac_body(const int32_t* samples, const int32_t* coefs, int n) {
    using namespace simd;
    constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(uint32_t));
    // Two accumulators let consecutive multiply-adds proceed without waiting on each other.
    // Addition wraps modulo 2^32, so splitting and regrouping the sum gives exactly the serial
    // result.
    V a0{}, a1{};
    int k = 0;
    for (; k + 2 * kLanes <= n; k += 2 * kLanes) {
        a0 += load<V>(samples + k) * load<V>(coefs + k);
        a1 += load<V>(samples + k + kLanes) * load<V>(coefs + k + kLanes);
    }
    a0 += a1;
    // Fewer than two whole vectors remain after the bulk loop, so one test is enough. With 16
    // lanes and n = 31, k goes to 16 here, then 24 and 28 in the narrower steps, and the last loop
    // takes three samples.
    if (k + kLanes <= n) {
        a0 += load<V>(samples + k) * load<V>(coefs + k);
        k += kLanes;
    }
    U32x4 acc4;
    if constexpr (kLanes == 16) {
        U32x8 acc8 = fold(a0);
        if (k + 8 <= n) {
            acc8 += load<U32x8>(samples + k) * load<U32x8>(coefs + k);
            k += 8;
        }
        acc4 = fold(acc8);
    } else if constexpr (kLanes == 8) {
        acc4 = fold(a0);
    } else {
        acc4 = a0;
    }
    // With four lanes the earlier single-vector step has already taken this block, hence the test
    // on kLanes.
    if (kLanes > 4 && k + 4 <= n) {
        acc4 += load<U32x4>(samples + k) * load<U32x4>(coefs + k);
        k += 4;
    }
    uint32_t acc = acc4[0] + acc4[1] + acc4[2] + acc4[3];
    // Multiplies as unsigned so that an overflowing product wraps as it does in the vector lanes.
    for (; k < n; ++k) acc += static_cast<uint32_t>(samples[k]) * static_cast<uint32_t>(coefs[k]);
    return static_cast<int32_t>(acc);
}

// Two histories over one set of taps.
template <typename V>
[[gnu::always_inline]] inline void pair_body(const int32_t* x_i, const int32_t* x_q, const int32_t* coefs,
                                             int n, int32_t out[2]) {
    using namespace simd;
    constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(uint32_t));
    V a_i{}, a_q{};
    int k = 0;
    // One accumulator per history is used here. Each coefficient vector is loaded once for both,
    // which is the gain over two separate passes.
    for (; k + kLanes <= n; k += kLanes) {
        const V c = load<V>(coefs + k);
        a_i += load<V>(x_i + k) * c;
        a_q += load<V>(x_q + k) * c;
    }
    U32x4 i4, q4;
    if constexpr (kLanes == 16) {
        U32x8 i8 = fold(a_i), q8 = fold(a_q);
        if (k + 8 <= n) {
            const U32x8 c = load<U32x8>(coefs + k);
            i8 += load<U32x8>(x_i + k) * c;
            q8 += load<U32x8>(x_q + k) * c;
            k += 8;
        }
        i4 = fold(i8);
        q4 = fold(q8);
    } else if constexpr (kLanes == 8) {
        i4 = fold(a_i);
        q4 = fold(a_q);
    } else {
        i4 = a_i;
        q4 = a_q;
    }
    if (kLanes > 4 && k + 4 <= n) {
        const U32x4 c = load<U32x4>(coefs + k);
        i4 += load<U32x4>(x_i + k) * c;
        q4 += load<U32x4>(x_q + k) * c;
        k += 4;
    }
    uint32_t acc_i = i4[0] + i4[1] + i4[2] + i4[3];
    uint32_t acc_q = q4[0] + q4[1] + q4[2] + q4[3];
    for (; k < n; ++k) {
        acc_i += static_cast<uint32_t>(x_i[k]) * static_cast<uint32_t>(coefs[k]);
        acc_q += static_cast<uint32_t>(x_q[k]) * static_cast<uint32_t>(coefs[k]);
    }
    out[0] = static_cast<int32_t>(acc_i);
    out[1] = static_cast<int32_t>(acc_q);
}

// The wrappers differ only in register width. The forced-inline body takes on each one's
// instruction set, so pair_for must be given a set that the processor runs.
VANTORELLE_TARGET("avx512f")
void pair_512(const int32_t* x_i, const int32_t* x_q, const int32_t* c, int n, int32_t out[2]) {
    pair_body<simd::U32x16>(x_i, x_q, c, n, out);
}
VANTORELLE_TARGET("avx2")
void pair_256(const int32_t* x_i, const int32_t* x_q, const int32_t* c, int n, int32_t out[2]) {
    pair_body<simd::U32x8>(x_i, x_q, c, n, out);
}
void pair_128(const int32_t* x_i, const int32_t* x_q, const int32_t* c, int n, int32_t out[2]) {
    pair_body<simd::U32x4>(x_i, x_q, c, n, out);
}

VANTORELLE_TARGET("avx512f")
int32_t mac_512(const int32_t* s, const int32_t* c, int n) {
    return mac_body<simd::U32x16>(s, c, n);
}
VANTORELLE_TARGET("avx2")
int32_t mac_256(const int32_t* s, const int32_t* c, int n) {
    return mac_body<simd::U32x8>(s, c, n);
}
int32_t mac_128(const int32_t* s, const int32_t* c, int n) {
    return mac_body<simd::U32x4>(s, c, n);
}

using MacFn = int32_t (*)(const int32_t*, const int32_t*, int);

MacFn mac_for(simd::Isa isa) {
    switch (isa) {
        case simd::Isa::k512:
            return mac_512;
        case simd::Isa::k256:
            return mac_256;
        case simd::Isa::k128:
            break;
    }
    return mac_128;
}

using PairFn = void (*)(const int32_t*, const int32_t*, const int32_t*, int, int32_t*);

PairFn pair_for(simd::Isa isa) {
    switch (isa) {
        case simd::Isa::k512:
            return pair_512;
        case simd::Isa::k256:
            return pair_256;
        case simd::Isa::k128:
            break;
    }
    return pair_128;
}

// Initial target of fir_mac_fn: the first call selects a build, installs it for later calls and
// still returns its own result. Relaxed order is enough because racing threads store the same
// pointer and publish no other data through it.
int32_t choose_mac(const int32_t* samples, const int32_t* coefs, int n) {
    const MacFn mac = mac_for(simd::widest_isa());
    detail::fir_mac_fn.store(mac, std::memory_order_relaxed);
    return mac(samples, coefs, n);
}

}  // namespace

// constinit makes the pointer valid before any dynamic initialiser runs, so a static object
// elsewhere may already filter during start-up.
constinit std::atomic<detail::FirMacFn> detail::fir_mac_fn{choose_mac};

void fir_mac_pair(const int32_t* x_i, const int32_t* x_q, const int32_t* coefs, int n, int32_t out[2]) {
    static const PairFn pair = pair_for(simd::widest_isa());
    pair(x_i, x_q, coefs, n, out);
}

void fir_mac_pair_at(simd::Isa isa, const int32_t* x_i, const int32_t* x_q, const int32_t* coefs, int n,
                     int32_t out[2]) {
    pair_for(isa)(x_i, x_q, coefs, n, out);
}

int32_t fir_mac_vector_at(simd::Isa isa, const int32_t* samples, const int32_t* coefs, int n) {
    return mac_for(isa)(samples, coefs, n);
}

void fir_block(const int32_t* x, int step, const int32_t* coefs, int n, int32_t* out, int count) {
    // Widening j before the multiplication keeps the offset from overflowing int. Successive
    // windows start step samples apart, so for a positive step x must hold (count - 1) * step + n
    // samples: 16 for three outputs of 8 taps at step 4. A count of 0 writes nothing.
    for (int j = 0; j < count; ++j) out[j] = fir_mac(x + static_cast<std::ptrdiff_t>(j) * step, coefs, n);
}

namespace detail {
// The window is the length samples ending just before p, so p must be at least length.
void fir_outputs(const FirFilter& f, int32_t p, int32_t out[2]) {
    if (f.shared_taps) {
        fir_mac_pair(f.buf_i.data() + (p - f.length), f.buf_q.data() + (p - f.length), f.coef_i.data(),
                     f.length, out);
        return;
    }
    out[0] = fir_branch(f.buf_i, f.coef_i, p, f.length);
    out[1] = fir_branch(f.buf_q, f.coef_q, p, f.length);
}

void fir_rewind(FirFilter& f) {
    const size_t n = static_cast<size_t>(f.length);
    // Carries the last length samples of the buffer to its front so that the next windows still
    // see their history. The ranges overlap once length exceeds 512, which needs memmove: for 600
    // taps, places 424 to 1023 move onto 0 to 599. Both histories move together because they share
    // one pointer.
    std::memmove(f.buf_i.data(), f.buf_i.data() + 1024 - n, n * sizeof(int32_t));
    std::memmove(f.buf_q.data(), f.buf_q.data() + 1024 - n, n * sizeof(int32_t));
    f.pointer = f.length;
}
}  // namespace detail

}  // namespace vantorelle
