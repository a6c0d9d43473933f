// Fixed-point FIR filter with decimation, shared by every receiver: Q15 taps, contiguous 1024-entry
// histories for a complex (two-branch) or real (first-branch) signal. Input is one sample per call;
// output is the raw 32-bit multiply-accumulate on every `decimation`-th input, unscaled.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/simd.h"

namespace vantorelle {

struct FirFilter {
    int32_t length = 0;                          // taps, 1..1023
    int32_t decimation = 1;                      // an output on every decimation-th input, >= 1
    std::vector<int32_t> coef_i, coef_q;         // Q15 taps of each branch; empty when that branch has none
    std::array<int32_t, 1024> buf_i{}, buf_q{};  // histories, kept contiguous by a block move at the end
    int32_t pointer = 0;                         // next write position; starts at length
    int32_t counter = 0;                         // inputs since the last output
    bool shared_taps = false;                    // both branches have the same taps: one pass serves both

    FirFilter() = default;
    FirFilter(const FirFilter&) = delete;
    FirFilter& operator=(const FirFilter&) = delete;
};

// floor(x × 32767 + 0.5) clamped to ±32767; empty if memory runs out.
std::vector<int32_t> coef_to_q15(const double* values, int n);
std::vector<int32_t> coef_to_q15(const float* values, int n);

// Either coefficient table may be null (that branch then has no taps and outputs 0). Null when the
// length is not 1..1023, the decimation is below 1, or memory runs out.
std::unique_ptr<FirFilter> fir_create(int length, int decimation, const float* coefs_i, const float* coefs_q);
std::unique_ptr<FirFilter> fir_create_d(int length, int decimation, const double* coefs_i,
                                        const double* coefs_q);
// Hamming-windowed sinc low-pass on both branches; cutoff in cycles per input sample.
std::unique_ptr<FirFilter> fir_lowpass(int length, int decimation, double cutoff);
void fir_free(std::unique_ptr<FirFilter>& filter);

// Signed sum of n products, wrapping on overflow; no rounding, no shift. The plain loop, the reference
// for the vector one.
inline int32_t fir_mac_plain(const int32_t* samples, const int32_t* coefs, int n) {
    uint32_t acc = 0;
    for (int k = 0; k < n; ++k) {
        acc += static_cast<uint32_t>(samples[k]) * static_cast<uint32_t>(coefs[k]);
    }
    return static_cast<int32_t>(acc);
}

namespace detail {
using FirMacFn = int32_t (*)(const int32_t*, const int32_t*, int);
// The build for this processor, called straight from the filters' inline step; until the first call
// picks it, a function that does the choosing stands in.
extern std::atomic<FirMacFn> fir_mac_fn;
}  // namespace detail

// The same sum in vector registers, for the processor's widest instruction set: the wrap makes the
// order of the additions irrelevant, so the result is the plain loop's to the bit.
inline int32_t fir_mac_vector(const int32_t* samples, const int32_t* coefs, int n) {
    return detail::fir_mac_fn.load(std::memory_order_relaxed)(samples, coefs, n);
}
// The build for one instruction set, which the processor must run (simd::isa_supported).
int32_t fir_mac_vector_at(simd::Isa isa, const int32_t* samples, const int32_t* coefs, int n);

inline int32_t fir_mac(const int32_t* samples, const int32_t* coefs, int n) {
    return fir_mac_vector(samples, coefs, n);
}

// A block of a real filter's outputs: out[j] = fir_mac(x + j × step, coefs, n) for j < count, so a
// receiver can filter and decimate a whole block in one call.
void fir_block(const int32_t* x, int step, const int32_t* coefs, int n, int32_t* out, int count);

namespace detail {
inline int32_t fir_branch(const std::array<int32_t, 1024>& buf, const std::vector<int32_t>& coef, int32_t p,
                          int32_t length) {
    return coef.empty() ? 0 : fir_mac(buf.data() + (p - length), coef.data(), length);
}
void fir_rewind(FirFilter& f);
// Both branches' outputs for the history ending before position p.
void fir_outputs(const FirFilter& f, int32_t p, int32_t out[2]);
}  // namespace detail

// Two sums over the same taps at once, out[0] over x_i and out[1] over x_q: each the fir_mac of its own,
// the taps read once for both. _at runs the build for one instruction set (which the processor must run).
void fir_mac_pair(const int32_t* x_i, const int32_t* x_q, const int32_t* coefs, int n, int32_t out[2]);
void fir_mac_pair_at(simd::Isa isa, const int32_t* x_i, const int32_t* x_q, const int32_t* coefs, int n,
                     int32_t out[2]);

// One complex input. Returns 1 and writes out[0], out[1] on an output instant, else 0 (out untouched).
// The sample just stored is not part of this output: coefficient 0 meets the oldest of the `length`
// samples before it.
inline int fir_run(FirFilter& f, int32_t x_i, int32_t x_q, int32_t out[2]) {
    const int32_t p = f.pointer++;
    ++f.counter;
    f.buf_i[p] = x_i;
    f.buf_q[p] = x_q;
    const bool ready = f.counter == f.decimation;
    if (ready) {
        detail::fir_outputs(f, p, out);
        f.counter = 0;
    }
    if (f.pointer == 1024) detail::fir_rewind(f);
    return ready ? 1 : 0;
}

// One real input through the first branch; only out is written.
inline int fir_run_real(FirFilter& f, int32_t x, int32_t& out) {
    const int32_t p = f.pointer++;
    ++f.counter;
    f.buf_i[p] = x;
    const bool ready = f.counter == f.decimation;
    if (ready) {
        out = detail::fir_branch(f.buf_i, f.coef_i, p, f.length);
        f.counter = 0;
    }
    if (f.pointer == 1024) detail::fir_rewind(f);
    return ready ? 1 : 0;
}

}  // namespace vantorelle
