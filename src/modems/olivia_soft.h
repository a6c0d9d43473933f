// The soft bits of one Olivia-family symbol from the tone energies of a trial (tone t at energy index
// 2t): per bit, the log of the summed weights of the tones whose symbol value has it clear over those
// that have it set, each tone weighing exp(e / mean e). Near the decoding limit the mean energy is
// mostly noise, and this comes close to the bit's log-likelihood ratio: a plain sum of the energies
// lets every tone's noise into every bit, and the strongest tone of each half alone ignores the tones
// that nearly won (about a decibel and half a decibel lost at 32 tones). Q15 with 32768 × 32 / tones
// per nat, so that a clean symbol saturates even with 4 tones (where the mean holds a quarter of the
// signal) and the squelch figure of a clean block stands far above that of noise.
#pragma once

#include <cstdint>

#include "dsp/simd.h"
#include "modems/olivia.h"

namespace vantorelle {

struct OliviaSoftTables {
    const uint32_t* exp = nullptr;          // kOliviaExpSteps: 65536 exp(−q / 256)
    const int32_t* log = nullptr;           // 256: 4096 ln(1 + m / 256)
    const int32_t* inverse_gray = nullptr;  // per tone: the symbol value it carries
    int32_t tones = 0;
    int32_t bits = 0;
};

constexpr int32_t kOliviaExpSteps = 2048;  // exp(−q / 256) is tabled for q below this (8 nats)
// Trials are worked on this many at a time: the energies must be readable that far past the last one.
constexpr int32_t kOliviaSoftLanes = 8;

// One trial: `energy` points at its tone 0; energies are non-negative.
void olivia_soft_bits_plain(const OliviaSoftTables& t, const int32_t* energy, int16_t* out);
// Trials 0..count−1, trial f reading energy + f, its bits to out + f × kOliviaMaxBits.
void olivia_soft_bits(const OliviaSoftTables& t, const int32_t* energy, int32_t count, int16_t* out);
// The build for one instruction set, which the processor must run (simd::isa_supported).
void olivia_soft_bits_at(simd::Isa isa, const OliviaSoftTables& t, const int32_t* energy, int32_t count,
                         int16_t* out);

}  // namespace vantorelle
