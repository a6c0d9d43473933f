// The Olivia family's joint block decoder: the tone energies of one block's S symbols in, its B
// characters out. Every symbol carries one bit of each character, so what the other characters'
// Walsh codes say about their bits sharpens each bit's likelihood: the bits are taken from the tones
// and the other characters' extrinsic estimates in turn, a few times over (max-log, integer nats).
#pragma once

#include <cstdint>
#include <vector>

#include "modems/olivia.h"

namespace vantorelle {

struct OliviaBlockDecoder {
    int32_t tones = 0;
    int32_t bits = 0;                // B
    int32_t symbols = 0;             // S
    std::vector<int32_t> tone_bits;  // per tone: its symbol value (the inverse Gray code)
    std::vector<int8_t> tone_order;  // [bits][tones]: the tones with bit b clear, then those with it set
    std::vector<int8_t> walsh;       // [S][S]: ±1, chip i of Walsh function k at k × S + i
    std::vector<int8_t> scramble;    // [B][S]: ±1, the scrambling sign of chip i of character c
    std::vector<int32_t> metric;     // [S][tones]: tone log-likelihoods, 256 per nat
    std::vector<int32_t> bit_llr;    // [B][S]: what the tones say about chip i of character c
    std::vector<int32_t> extrinsic;  // [B][S]: what character c's code says about its chip i
    std::vector<int32_t> chips;      // S: work area
    std::vector<int32_t> corr;       // S: work area
    std::vector<int32_t> best;       // S: work area
    std::vector<int32_t> worst;      // S: work area
    std::vector<int16_t> log_sum;    // 256 × ln(1 + exp(−d / 256)) for d to 8 nats, in steps of 1/32 nat
};

// Allocates the tables for the parameters (may throw std::bad_alloc).
void olivia_block_init(OliviaBlockDecoder& d, const OliviaParams& p);

// Decodes one block from the tone energies `energy(i)` of its symbols, oldest first, each pointing at
// tone 0 with tones 2 entries apart; returns the B characters packed, character 0 in the low byte.
template <typename Energy>
uint64_t olivia_block_decode(OliviaBlockDecoder& d, Energy energy, int32_t passes);

// corr[k] = Σ_i walsh[k][i] × chips[i] (clamped to ±2^30) for S ≤ 64 chips of at most 2^20, in S log S.
void olivia_walsh_correlate(const int32_t* chips, int32_t* corr, int32_t s);
// Per chip i: best[i] = max_k and worst[i] = min_k of walsh[k][i] × (corr[k] / 2), in S log S.
void olivia_walsh_extremes(const int32_t* corr, int32_t* best, int32_t* worst, int32_t s);

// The metrics from the energies (d.metric filled), then the decode.
void olivia_block_set_metrics(OliviaBlockDecoder& d, const int32_t* const* energies);
uint64_t olivia_block_decode_metrics(OliviaBlockDecoder& d, int32_t passes);

template <typename Energy>
uint64_t olivia_block_decode(OliviaBlockDecoder& d, Energy energy, int32_t passes) {
    const int32_t* rows[64];
    for (int32_t i = 0; i < d.symbols; ++i) rows[i] = energy(i);
    olivia_block_set_metrics(d, rows);
    return olivia_block_decode_metrics(d, passes);
}

}  // namespace vantorelle
