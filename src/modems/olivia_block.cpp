#include "modems/olivia_block.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace vantorelle {

namespace {

constexpr int32_t kNat = 256;                // metric units per nat
constexpr int32_t kMetricLimit = 64 * kNat;  // a tone far above the mean is as sure as it needs to be
constexpr int32_t kLlrLimit = 1 << 20;
constexpr int32_t kLogSumSteps = 256;  // ln(1 + exp(−d)) is tabled for d below 8 nats
// A tone weighs e / mean e nats times this, in eighths: near the decoding limit a symbol's signal is
// about its noise, where the log-likelihood of a tone grows more slowly than its energy (measured best
// between 1/2 and 3/4 on OLIVIA 8-500 and 32-1K and CONTESTIA 16-500).
constexpr int64_t kMetricEighths = 5;

// Max-log overstates what a code knows about a chip; three quarters of it is the usual remedy.
int32_t damped(int32_t v) {
    return v - v / 4;
}

// The likelihood ratios of chip i of every character c (bit (c + i) mod B of symbol i, positive for
// 0), given the tones of symbol i and what the other characters' codes say about their bits. Bit b of
// symbol i belongs to character (b − i) mod B, so every character sees the same priors but its own:
// each tone's sum over all bits is formed once and the own bit's share taken out per character.
void demap_symbol(OliviaBlockDecoder& d, int32_t i) {
    const int32_t b_count = d.bits;
    const int32_t s = d.symbols;
    int32_t prior[8];
    for (int32_t b = 0; b < b_count; ++b) {
        const int32_t owner = ((b - i) % b_count + b_count) % b_count;
        prior[b] = d.extrinsic[static_cast<std::size_t>(owner * s + i)] / 2;
    }
    // Per symbol value v the sum of +prior where v has the bit clear and −prior where set, each set bit
    // turning one sign of the value without it.
    int32_t by_value[32];
    by_value[0] = 0;
    for (int32_t b = 0; b < b_count; ++b) by_value[0] += prior[b];
    for (int32_t b = 0; b < b_count; ++b)
        for (int32_t v = 0; v < (1 << b); ++v) by_value[v | (1 << b)] = by_value[v] - 2 * prior[b];
    const int32_t* m = d.metric.data() + static_cast<std::ptrdiff_t>(i) * d.tones;
    int32_t all[32];
    for (int32_t t = 0; t < d.tones; ++t) all[t] = m[t] + by_value[d.tone_bits[static_cast<std::size_t>(t)]];
    const int16_t* log_sum = d.log_sum.data();
    const int32_t half = d.tones / 2;
    for (int32_t c = 0; c < b_count; ++c) {
        const int32_t own = (c + i) % b_count;
        const int32_t p = prior[own];
        // ln Σ e^x over each half, in the order of the tones, the table running to the gap where it adds
        // nothing.
        const int8_t* order = d.tone_order.data() + static_cast<std::ptrdiff_t>(own) * d.tones;
        int32_t best[2];
        for (int32_t bit = 0; bit < 2; ++bit) {
            const int8_t* list = order + bit * half;
            const int32_t turn = bit ? p : -p;
            int32_t slot = all[list[0]] + turn;
            for (int32_t j = 1; j < half; ++j) {
                const int32_t v = all[list[j]] + turn;
                const int32_t hi = std::max(slot, v);
                const int32_t gap = std::min((hi - std::min(slot, v)) >> 3, kLogSumSteps);
                slot = hi + log_sum[gap];
            }
            best[bit] = slot;
        }
        d.bit_llr[static_cast<std::size_t>(c * s + i)] = std::clamp(best[0] - best[1], -kLlrLimit, kLlrLimit);
    }
}

}  // namespace

void olivia_walsh_correlate(const int32_t* chips, int32_t* corr, int32_t s) {
    // The chips are clamped LLRs (|.| ≤ 2^20) and S ≤ 64, so no sum comes near the clamp or wraps.
    int64_t w[64];
    for (int32_t i = 0; i < s; ++i) w[i] = chips[i];
    // Over each index bit: x where the bit is clear, y where it is set, to (y + x, y − x).
    for (int32_t h = 1; h < s; h <<= 1)
        for (int32_t g = 0; g < s; g += 2 * h)
            for (int32_t j = g; j < g + h; ++j) {
                const int64_t x = w[j];
                const int64_t y = w[j + h];
                w[j] = y + x;
                w[j + h] = y - x;
            }
    for (int32_t k = 0; k < s; ++k)
        corr[k] = static_cast<int32_t>(std::clamp<int64_t>(w[k], -(1 << 30), 1 << 30));
}

void olivia_walsh_extremes(const int32_t* corr, int32_t* best, int32_t* worst, int32_t s) {
    // The sign of row k at chip i is a product over the index bits, so the largest and smallest signed
    // halves go through the same butterflies, one bit at a time: where bit b of k is set and that of i
    // clear the sign turns, which swaps and negates the pair coming from k's side.
    for (int32_t k = 0; k < s; ++k) best[k] = worst[k] = corr[k] / 2;
    for (int32_t h = 1; h < s; h <<= 1)
        for (int32_t g = 0; g < s; g += 2 * h)
            for (int32_t j = g; j < g + h; ++j) {
                const int32_t hi_best = best[j + h];
                const int32_t hi_worst = worst[j + h];
                const int32_t lo_best = best[j];
                const int32_t lo_worst = worst[j];
                best[j] = std::max(lo_best, -hi_worst);
                worst[j] = std::min(lo_worst, -hi_best);
                best[j + h] = std::max(lo_best, hi_best);
                worst[j + h] = std::min(lo_worst, hi_worst);
            }
}

void olivia_block_init(OliviaBlockDecoder& d, const OliviaParams& p) {
    d.tones = p.tones;
    d.bits = p.bits;
    d.symbols = p.symbols;
    const int32_t s = p.symbols;
    d.tone_bits.resize(static_cast<std::size_t>(p.tones));
    for (int32_t t = 0; t < p.tones; ++t) {
        int32_t v = t;
        v ^= v >> 1;
        v ^= v >> 2;
        v ^= v >> 4;
        d.tone_bits[static_cast<std::size_t>(t)] = v;
    }
    d.tone_order.clear();
    for (int32_t b = 0; b < p.bits; ++b)
        for (int32_t bit = 0; bit < 2; ++bit)
            for (int32_t t = 0; t < p.tones; ++t)
                if (((d.tone_bits[static_cast<std::size_t>(t)] >> b) & 1) == bit)
                    d.tone_order.push_back(static_cast<int8_t>(t));
    // The receiver's transform takes butterflies (y + x, y − x): row k has −1 wherever a set bit of k
    // meets a clear bit of i.
    d.walsh.resize(static_cast<std::size_t>(s * s));
    for (int32_t k = 0; k < s; ++k)
        for (int32_t i = 0; i < s; ++i)
            d.walsh[static_cast<std::size_t>(k * s + i)] =
                (std::popcount(static_cast<uint32_t>(k & ~i)) & 1) ? int8_t{-1} : int8_t{1};
    d.scramble.resize(static_cast<std::size_t>(p.bits * s));
    for (int32_t c = 0; c < p.bits; ++c) {
        int32_t m = (c * p.scramble_step) & (s - 1);
        for (int32_t i = 0; i < s; ++i) {
            d.scramble[static_cast<std::size_t>(c * s + i)] =
                ((p.scramble >> m) & 1u) ? int8_t{-1} : int8_t{1};
            m = (m + 1) & (s - 1);
        }
    }
    d.metric.assign(static_cast<std::size_t>(s * p.tones), 0);
    d.bit_llr.assign(static_cast<std::size_t>(p.bits * s), 0);
    d.extrinsic.assign(static_cast<std::size_t>(p.bits * s), 0);
    d.chips.assign(static_cast<std::size_t>(s), 0);
    d.corr.assign(static_cast<std::size_t>(s), 0);
    d.best.assign(static_cast<std::size_t>(s), 0);
    d.worst.assign(static_cast<std::size_t>(s), 0);
    // One entry past the last gap it adds to, which rounds to nothing.
    d.log_sum.resize(kLogSumSteps + 1);
    for (int32_t g = 0; g <= kLogSumSteps; ++g)
        d.log_sum[static_cast<std::size_t>(g)] =
            static_cast<int16_t>(std::lround(kNat * std::log1p(std::exp(-g * 8.0 / kNat))));
}

void olivia_block_set_metrics(OliviaBlockDecoder& d, const int32_t* const* energies) {
    // e / mean e (see kMetricEighths), the mean over the whole block: one symbol's mean holds a good
    // part of its own signal and swings with its noise, the block's is a steadier measure of the noise.
    int64_t all = 0;
    for (int32_t i = 0; i < d.symbols; ++i)
        for (int32_t t = 0; t < d.tones; ++t) all += energies[i][2 * t];
    const int64_t mean = std::max<int64_t>(1, all / (int64_t{d.symbols} * d.tones));
    for (int32_t i = 0; i < d.symbols; ++i) {
        int32_t* m = d.metric.data() + static_cast<std::ptrdiff_t>(i) * d.tones;
        for (int32_t t = 0; t < d.tones; ++t)
            m[t] = static_cast<int32_t>(std::min<int64_t>(
                kMetricLimit, int64_t{energies[i][2 * t]} * kNat * kMetricEighths / (8 * mean)));
    }
}

uint64_t olivia_block_decode_metrics(OliviaBlockDecoder& d, int32_t passes) {
    const int32_t s = d.symbols;
    const int32_t b_count = d.bits;
    std::fill(d.extrinsic.begin(), d.extrinsic.end(), 0);
    uint64_t packed = 0;
    for (int32_t pass = 0; pass <= passes; ++pass) {
        for (int32_t i = 0; i < s; ++i) demap_symbol(d, i);
        packed = 0;
        for (int32_t c = 0; c < b_count; ++c) {
            const int32_t* llr = d.bit_llr.data() + static_cast<std::ptrdiff_t>(c) * s;
            const int8_t* sign = d.scramble.data() + static_cast<std::ptrdiff_t>(c) * s;
            for (int32_t i = 0; i < s; ++i) d.chips[static_cast<std::size_t>(i)] = llr[i] * sign[i];
            // Correlation with every Walsh function; the code word ±row k scores ±corr_k / 2.
            olivia_walsh_correlate(d.chips.data(), d.corr.data(), s);
            int32_t winner = 0;
            int32_t top = -1;
            for (int32_t k = 0; k < s; ++k) {
                const int32_t v = d.corr[static_cast<std::size_t>(k)];
                const int32_t a = v < 0 ? -v : v;
                if (a > top) {
                    top = a;
                    winner = k;
                }
            }
            const int32_t value = d.corr[static_cast<std::size_t>(winner)] < 0 ? winner + s : winner;
            packed |= static_cast<uint64_t>(value) << (8 * c);
            if (pass == passes) continue;
            // Per chip: the best code word with it +1 against the best with it −1, less what went in.
            int32_t* ext = d.extrinsic.data() + static_cast<std::ptrdiff_t>(c) * s;
            olivia_walsh_extremes(d.corr.data(), d.best.data(), d.worst.data(), s);
            for (int32_t i = 0; i < s; ++i) {
                const int32_t plus = d.best[static_cast<std::size_t>(i)];
                const int32_t minus = -d.worst[static_cast<std::size_t>(i)];
                const int32_t chip = d.chips[static_cast<std::size_t>(i)];
                const int32_t e = std::clamp(plus - minus - chip, -kLlrLimit, kLlrLimit);
                ext[i] = damped(e) * sign[i];  // back to the bit's sense
            }
        }
    }
    return packed;
}

}  // namespace vantorelle
