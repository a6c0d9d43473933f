// The Olivia family's block decoder: the tone energies of one block's S symbols in, its B characters
// out. Every symbol carries one bit of each character, so the characters are read together: the
// reading of the whole block whose tones are most likely, searched one character at a time (integer
// nats). Deciding each character from its own bits alone, or passing estimates between them, loses
// most blocks that a whole-block reading gets right near the decoding limit.
#pragma once

#include <cstdint>
#include <vector>

#include "modems/olivia.h"

namespace vantorelle {

// A block reading with its first characters fixed: twice its log-likelihood (256 per nat), the rest
// of the characters' bits counted as unknown.
struct OliviaHypothesis {
    int32_t score = 0;
    uint8_t chars[kOliviaMaxBits] = {};
};

struct OliviaBlockDecoder {
    int32_t tones = 0;
    int32_t bits = 0;                // B
    int32_t symbols = 0;             // S
    std::vector<int32_t> tone_bits;  // per tone: its symbol value (the inverse Gray code)
    std::vector<int8_t> walsh;       // [S][S]: ±1, chip i of Walsh function k at k × S + i
    std::vector<int8_t> scramble;    // [B][S]: ±1, the scrambling sign of chip i of character c
    std::vector<int32_t> ratio;      // [S][tones]: e / mean e, 256 per unit, capped
    std::vector<int32_t> metric;     // [S][tones]: tone log-likelihoods, 256 per nat
    std::vector<int32_t> log_i0;     // ln I0(u) × 256 for u in sixteenths
    std::vector<int32_t> chips;      // S: work area
    std::vector<int32_t> corr;       // S: work area
    std::vector<int16_t> log_sum;    // 256 × ln(1 + exp(−d / 256)) for d to 8 nats, in steps of 1/32 nat
    // [B][2S][S]: per code word of character c, the bit its chip i sets in symbol i (0 where clear)
    std::vector<uint8_t> placed_bits;
    std::vector<int32_t> open_sums;      // [S][tones][2]: per symbol, known bits and own bit, ln Σ e^metric
    std::vector<OliviaHypothesis> beam;  // the readings kept
    std::vector<OliviaHypothesis> next;  // those of the next character offered so far
    int32_t floor = 0;         // no offer at or below enters next: the worst of the readings kept
    int32_t readings_log = 0;  // 256 × ln of the number of block readings
    int32_t quality = 0;       // the last search's, see olivia_block_search
};

// Allocates the tables for the parameters (may throw std::bad_alloc).
void olivia_block_init(OliviaBlockDecoder& d, const OliviaParams& p);

// Decodes one block from the tone energies `energy(i)` of its symbols, oldest first, each pointing at
// tone 0 with tones 2 entries apart; returns the B characters packed, character 0 in the low byte.
template <typename Energy>
uint64_t olivia_block_decode(OliviaBlockDecoder& d, Energy energy);

// corr[k] = Σ_i walsh[k][i] × chips[i] for S ≤ 64 chips of at most 2^20 in magnitude, in S log S.
void olivia_walsh_correlate(const int32_t* chips, int32_t* corr, int32_t s);

// The metrics from the energies (d.metric filled).
void olivia_block_set_metrics(OliviaBlockDecoder& d, const int32_t* const* energies);
// The block reading most likely as a whole, searched character by character from d.metric: each
// character's 2S code words are scored with the characters before it fixed and those after it unknown,
// and the best readings go on to the next. Sets d.quality: the best reading's likelihood
// ratio against noise (fitted to its tones' mean energy) less the log of the number of readings, so
// that noise's best reading seldom passes 0 (256 per nat).
uint64_t olivia_block_search(OliviaBlockDecoder& d);

template <typename Energy>
uint64_t olivia_block_decode(OliviaBlockDecoder& d, Energy energy) {
    const int32_t* rows[64];
    for (int32_t i = 0; i < d.symbols; ++i) rows[i] = energy(i);
    olivia_block_set_metrics(d, rows);
    return olivia_block_search(d);
}

}  // namespace vantorelle
