// One character of an Olivia-family trial decode: S soft bits descrambled, their Walsh–Hadamard transform
// (butterflies (y + x, y − x) over every index bit, 16-bit lanes), halved, and its strongest coefficient.
// It runs 34 × B times per symbol separation, so it has a build per instruction set; every build gives
// the plain loop's bits.
#pragma once

#include <cstdint>

#include "dsp/simd.h"

namespace vantorelle {

struct WalshPeak {
    int32_t magnitude = 0;  // the largest |coefficient / 2| (arithmetic halving)
    int32_t index = 0;      // the first coefficient holding it (0 when all are 0)
    int32_t value = 0;      // that coefficient / 2, signed
};

// `soft`: S soft bits, each at most 2^(15 − log2 S) − 1 in magnitude; `negate`: S masks, −1 where
// the bit's sign is turned, else 0. S is 16, 32 or 64.
WalshPeak olivia_walsh_peak(const int16_t* soft, const int16_t* negate, int32_t s);
// The build for one instruction set, which the processor must run (simd::isa_supported).
WalshPeak olivia_walsh_peak_at(simd::Isa isa, const int16_t* soft, const int16_t* negate, int32_t s);

// Sixteen trials side by side: `rows` holds S rows of 16 soft bits (row i: bit i of each trial, the
// same bound), all trials descrambled alike by `negate`; out[l] is trial l's peak.
constexpr int32_t kOliviaWalshLanes = 16;
void olivia_walsh_peaks(const int16_t* rows, const int16_t* negate, int32_t s, WalshPeak* out);
void olivia_walsh_peaks_at(simd::Isa isa, const int16_t* rows, const int16_t* negate, int32_t s,
                           WalshPeak* out);

}  // namespace vantorelle
