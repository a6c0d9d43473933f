/*
 * Moves a bank of complex bin sums on by one sample difference and returns the largest energy that
 * results. dft_slide chooses a build once, on its first call, and dft_slide_at chooses on each
 * call; both end in one templated body compiled for 4, 8 or 16 lanes. Sums and products stay
 * unsigned so that overflow wraps, which is also why the vector builds match the plain loop bit
 * for bit. Signed values serve only the rounding shift. Apart from the chosen function pointer,
 * all state lives in the caller's arrays.
 */
#include "dsp/dft_slide.h"

#include <algorithm>
#include <cstring>

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace vantorelle {

namespace {

// The signed lanes of each width, for the arithmetic shift.
template <typename V>
struct SignedLanes;
template <>
struct SignedLanes<simd::U32x4> {
    using T = int32_t __attribute__((vector_size(16)));
};
template <>
struct SignedLanes<simd::U32x8> {
    using T = simd::I32x8;
};
template <>
struct SignedLanes<simd::U32x16> {
    using T = int32_t __attribute__((vector_size(64)));
};

// The shift must be signed: 0xFFFF0000 becomes -1 and contributes 1, where a logical shift would
// give 65535. An exact half rounds down, so 0x8000 gives 0 and 0x8001 gives 1. Each square is at
// most 2^30, so the energy is at most 2^31, which fits only because it is unsigned.
[[gnu::always_inline]] inline uint32_t bin_energy(uint32_t re, uint32_t im) {
    const auto a = static_cast<uint32_t>(static_cast<int32_t>(re + 0x7FFFu) >> 16);
    const auto b = static_cast<uint32_t>(static_cast<int32_t>(im + 0x7FFFu) >> 16);
    return a * a + b * b;
}

// Whole vectors of V lanes, then four lanes at a time for what is left (bins is a multiple of 4).
template <typename V>
[[gnu::always_inline]] inline uint32_t slide_body(uint32_t* re, uint32_t* im, uint32_t* energy,
                                                  const int32_t* cr, const int32_t* ci, int bins, uint32_t dr,
                                                  uint32_t di) {
    using namespace simd;
    constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(uint32_t));
    using I = typename SignedLanes<V>::T;
    V best{};
    int t = 0;
    for (; t + kLanes <= bins; t += kLanes) {
        const V c_r = load<V>(cr + t), c_i = load<V>(ci + t);
        const V r = load<V>(re + t) + (dr * c_r - c_i * di);
        const V i = load<V>(im + t) + (dr * c_i + di * c_r);
        std::memcpy(re + t, &r, sizeof r);
        std::memcpy(im + t, &i, sizeof i);
        // The casts reinterpret the bits without converting them, which makes this the same
        // rounding as bin_energy in every lane.
        const V a = (V)((I)(r + 0x7FFFu) >> 16), b = (V)((I)(i + 0x7FFFu) >> 16);
        const V e = a * a + b * b;
        std::memcpy(energy + t, &e, sizeof e);
        // Keeps a separate maximum per lane; they are merged once, after the loop, to keep
        // horizontal work out of it.
        best = e > best ? e : best;
    }
    uint32_t strongest = 0;
    for (int l = 0; l < kLanes; ++l) strongest = std::max(strongest, best[l]);
    // Takes one bin per pass, so it finishes any remainder: with 16 lanes and 20 bins it handles
    // bins 16 to 19. When bins is below the lane count it does all the work and the merged maximum
    // starts at 0.
    for (; t < bins; ++t) {
        re[t] += dr * static_cast<uint32_t>(cr[t]) - static_cast<uint32_t>(ci[t]) * di;
        im[t] += dr * static_cast<uint32_t>(ci[t]) + di * static_cast<uint32_t>(cr[t]);
        energy[t] = bin_energy(re[t], im[t]);
        strongest = std::max(strongest, energy[t]);
    }
    return strongest;
}

// The body is forced inline so that it is compiled for this wrapper's instruction set; call it
// only on a processor that has that set.
VANTORELLE_TARGET("avx512f")
uint32_t slide_512(uint32_t* re, uint32_t* im, uint32_t* e, const int32_t* cr, const int32_t* ci, int bins,
                   uint32_t dr, uint32_t di) {
    return slide_body<simd::U32x16>(re, im, e, cr, ci, bins, dr, di);
}
VANTORELLE_TARGET("avx2")
uint32_t slide_256(uint32_t* re, uint32_t* im, uint32_t* e, const int32_t* cr, const int32_t* ci, int bins,
                   uint32_t dr, uint32_t di) {
    return slide_body<simd::U32x8>(re, im, e, cr, ci, bins, dr, di);
}
uint32_t slide_128(uint32_t* re, uint32_t* im, uint32_t* e, const int32_t* cr, const int32_t* ci, int bins,
                   uint32_t dr, uint32_t di) {
    return slide_body<simd::U32x4>(re, im, e, cr, ci, bins, dr, di);
}

using SlideFn = uint32_t (*)(uint32_t*, uint32_t*, uint32_t*, const int32_t*, const int32_t*, int, uint32_t,
                             uint32_t);

SlideFn slide_for(simd::Isa isa) {
    switch (isa) {
        case simd::Isa::k512:
            return slide_512;
        case simd::Isa::k256:
            return slide_256;
        case simd::Isa::k128:
            break;
    }
    return slide_128;
}

}  // namespace

uint32_t dft_slide_plain(uint32_t* re, uint32_t* im, uint32_t* energy, const int32_t* cr, const int32_t* ci,
                         int bins, uint32_t dr, uint32_t di) {
    uint32_t strongest = 0;
    for (int t = 0; t < bins; ++t) {
        // Converting the signed coefficients first keeps the products modulo 2^32, where a signed
        // overflow would be undefined.
        const auto c_r = static_cast<uint32_t>(cr[t]);
        const auto c_i = static_cast<uint32_t>(ci[t]);
        re[t] += dr * c_r - c_i * di;
        im[t] += dr * c_i + di * c_r;
        energy[t] = bin_energy(re[t], im[t]);
        strongest = std::max(strongest, energy[t]);
    }
    return strongest;
}

uint32_t dft_slide(uint32_t* re, uint32_t* im, uint32_t* energy, const int32_t* cr, const int32_t* ci,
                   int bins, uint32_t dr, uint32_t di) {
    // Initialised on the first call, even with several threads arriving together; later calls
    // reuse the pointer.
    static const SlideFn slide = slide_for(simd::widest_isa());
    return slide(re, im, energy, cr, ci, bins, dr, di);
}

uint32_t dft_slide_at(simd::Isa isa, uint32_t* re, uint32_t* im, uint32_t* energy, const int32_t* cr,
                      const int32_t* ci, int bins, uint32_t dr, uint32_t di) {
    return slide_for(isa)(re, im, energy, cr, ci, bins, dr, di);
}

}  // namespace vantorelle
