// The two-branch FIR of the receivers' front ends on 16-bit histories and taps: where both branches
// share Q15 taps and every input fits 16 bits, a multiply-add of sixteen-bit pairs gives each sum in half
// the vector work of the 32-bit filter, to the bit (the pairs' 32-bit sums wrap like the plain loop's).
// The taps are padded at the oldest end with zeros to a multiple of 16, which adds nothing to a sum.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/fir.h"
#include "dsp/simd.h"

namespace vantorelle {

// out[0] = Σ x_i[k] × coefs[k], out[1] = Σ x_q[k] × coefs[k] over k < n, wrapping in 32 bits. The plain
// loop, the reference for the vector builds.
void fir16_pair_plain(const int16_t* x_i, const int16_t* x_q, const int16_t* coefs, int n, int32_t out[2]);
using Fir16PairFn = void (*)(const int16_t*, const int16_t*, const int16_t*, int, int32_t*);
// The build for the processor's widest instruction set, and for one it runs (simd::isa_supported); n a
// multiple of 16.
Fir16PairFn fir16_pair_fn();
Fir16PairFn fir16_pair_fn_at(simd::Isa isa);

struct Fir16 {
    int32_t length = 0;  // taps after padding, a multiple of 16
    int32_t decimation = 1;
    std::vector<int16_t> coefs;                  // padded Q15 taps, shared by both branches
    std::array<int16_t, 2048> buf_i{}, buf_q{};  // histories, kept contiguous by a block move at the end
    int32_t pointer = 0;                         // next write position; starts at length
    int32_t counter = 0;                         // inputs since the last output
    Fir16PairFn pair = nullptr;

    Fir16() = default;
    Fir16(const Fir16&) = delete;
    Fir16& operator=(const Fir16&) = delete;
};

// The same filter as `f` on 16-bit histories, which it gives the same outputs as long as every input
// fits 16 bits; null when its branches do not share taps or memory runs out.
std::unique_ptr<Fir16> fir16_from(const FirFilter& f);

namespace detail {
void fir16_rewind(Fir16& f);
inline void fir16_outputs(const Fir16& f, int32_t p, int32_t out[2]) {
    f.pair(f.buf_i.data() + (p - f.length), f.buf_q.data() + (p - f.length), f.coefs.data(), f.length, out);
}
}  // namespace detail

// fir_run on 16-bit inputs (each within int16 range).
inline int fir16_run(Fir16& f, int32_t x_i, int32_t x_q, int32_t out[2]) {
    const int32_t p = f.pointer++;
    ++f.counter;
    f.buf_i[static_cast<std::size_t>(p)] = static_cast<int16_t>(x_i);
    f.buf_q[static_cast<std::size_t>(p)] = static_cast<int16_t>(x_q);
    const bool ready = f.counter == f.decimation;
    if (ready) {
        detail::fir16_outputs(f, p, out);
        f.counter = 0;
    }
    if (f.pointer == 2048) detail::fir16_rewind(f);
    return ready ? 1 : 0;
}

}  // namespace vantorelle
