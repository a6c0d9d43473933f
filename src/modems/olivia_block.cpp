#include "modems/olivia_block.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "dsp/intmath.h"

namespace vantorelle {

namespace {

constexpr int32_t kNat = 256;                // metric units per nat
constexpr int32_t kMetricLimit = 64 * kNat;  // a tone far above the mean is as sure as it needs to be
constexpr int32_t kLogSumSteps = 256;        // ln(1 + exp(−d)) is tabled for d below 8 nats
// A tone weighs e / mean e nats times this, in eighths: near the decoding limit a symbol's signal is
// about its noise, where the log-likelihood of a tone grows more slowly than its energy.
constexpr int64_t kMetricEighths = 5;
// Readings kept from one character to the next: at the decoding limit of 32 tones a width of 32 still
// loses the true reading of about 2 % of the characters, which 128 reads right.
constexpr int32_t kSearchWidth = 128;

// ln Σ e^x in metric units, one term at a time.
inline int32_t log_add(const int16_t* log_sum, int32_t slot, int32_t v) {
    const int32_t hi = std::max(slot, v);
    const int32_t gap = std::min((hi - std::min(slot, v)) >> 3, kLogSumSteps);
    return hi + log_sum[gap];
}

// Keeps the `capacity` best offers in d.next, a heap with the worst on top.
inline void offer(OliviaBlockDecoder& d, std::size_t capacity, const OliviaHypothesis& parent, int32_t c,
                  int32_t w, int32_t score) {
    const auto worse = [](const OliviaHypothesis& a, const OliviaHypothesis& b) { return a.score > b.score; };
    if (d.next.size() == capacity) {
        if (score <= d.next.front().score) return;
        std::pop_heap(d.next.begin(), d.next.end(), worse);
        d.next.pop_back();
    }
    OliviaHypothesis h = parent;
    h.chars[c] = static_cast<uint8_t>(w);
    h.score = score;
    d.next.push_back(h);
    std::push_heap(d.next.begin(), d.next.end(), worse);
}

// For character c: per symbol, per value of the bits characters 0..c−1 fix there and per value of c's
// own bit, ln Σ e^metric over the values the later characters leave open. Only the known bits of an
// index are ever read.
void sum_open_values(OliviaBlockDecoder& d, int32_t c) {
    const int32_t s = d.symbols;
    const int32_t tones = d.tones;
    const int16_t* log_sum = d.log_sum.data();
    std::fill(d.open_sums.begin(), d.open_sums.end(), std::numeric_limits<int32_t>::min() / 2);
    for (int32_t i = 0; i < s; ++i) {
        int32_t known = 0;
        for (int32_t pc = 0; pc < c; ++pc) known |= 1 << ((pc + i) % d.bits);
        const int32_t own_bit = (c + i) % d.bits;
        const int32_t* m = d.metric.data() + static_cast<std::ptrdiff_t>(i) * tones;
        int32_t* sums = d.open_sums.data() + static_cast<std::ptrdiff_t>(i) * tones * 2;
        for (int32_t t = 0; t < tones; ++t) {
            const int32_t v = d.tone_bits[static_cast<std::size_t>(t)];
            int32_t& slot = sums[2 * (v & known) + ((v >> own_bit) & 1)];
            slot = log_add(log_sum, slot, m[t]);
        }
    }
}

// Every code word of character c after `parent`, from the open sums of the values the parent fixes.
void extend(OliviaBlockDecoder& d, const OliviaHypothesis& parent, int32_t c, std::size_t capacity) {
    const int32_t s = d.symbols;
    const int32_t b_count = d.bits;
    const int32_t two_s = 2 * s;
    int32_t base = 0;
    for (int32_t i = 0; i < s; ++i) {
        int32_t value = 0;
        for (int32_t pc = 0; pc < c; ++pc)
            value |= static_cast<int32_t>((d.chip_sets[static_cast<std::size_t>(pc * two_s + parent.chars[pc])] >> i) & 1)
                     << ((pc + i) % b_count);
        const int32_t* sums = d.open_sums.data() + (static_cast<std::ptrdiff_t>(i) * d.tones + value) * 2;
        base += sums[0] + sums[1];
        d.chips[static_cast<std::size_t>(i)] = (sums[0] - sums[1]) * d.scramble[static_cast<std::size_t>(c * s + i)];
    }
    olivia_walsh_correlate(d.chips.data(), d.corr.data(), s);
    for (int32_t k = 0; k < s; ++k) {
        const int32_t v = d.corr[static_cast<std::size_t>(k)];
        offer(d, capacity, parent, c, k, base + v);
        offer(d, capacity, parent, c, k + s, base - v);
    }
}

}  // namespace

void olivia_walsh_correlate(const int32_t* chips, int32_t* corr, int32_t s) {
    // The chips are metric differences (well under 2^20) and S ≤ 64, so no sum comes near 2^31.
    std::copy(chips, chips + s, corr);
    // Over each index bit: x where the bit is clear, y where it is set, to (y + x, y − x).
    for (int32_t h = 1; h < s; h <<= 1)
        for (int32_t g = 0; g < s; g += 2 * h)
            for (int32_t j = g; j < g + h; ++j) {
                const int32_t x = corr[j];
                const int32_t y = corr[j + h];
                corr[j] = y + x;
                corr[j + h] = y - x;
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
    d.chips.assign(static_cast<std::size_t>(s), 0);
    d.corr.assign(static_cast<std::size_t>(s), 0);
    d.width = kSearchWidth;
    d.open_sums.assign(static_cast<std::size_t>(s * p.tones * 2), 0);
    d.chip_sets.assign(static_cast<std::size_t>(p.bits * 2 * s), 0);
    for (int32_t c = 0; c < p.bits; ++c)
        for (int32_t w = 0; w < 2 * s; ++w)
            for (int32_t i = 0; i < s; ++i) {
                const bool minus = (d.walsh[static_cast<std::size_t>((w & (s - 1)) * s + i)] < 0) !=
                                   (d.scramble[static_cast<std::size_t>(c * s + i)] < 0);
                if (minus != (w >= s)) d.chip_sets[static_cast<std::size_t>(c * 2 * s + w)] |= uint64_t{1} << i;
            }
    d.beam.reserve(static_cast<std::size_t>(kSearchWidth));
    d.next.reserve(static_cast<std::size_t>(kSearchWidth));
    d.readings_log = static_cast<int32_t>(std::lround(kNat * std::log(2.0) * p.bits * p.char_bits));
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

namespace {

// The reading's likelihood ratio against noise for the mean energy that fits its tones best, less ln
// of the number of readings. A noise tone's e / mean e is near exponential with mean 1; tones of mean
// x̄ (from the metric sum) give S (x̄ − 1 − ln x̄) nats.
int32_t glrt_quality(const OliviaBlockDecoder& d, int32_t metric_sum) {
    const int64_t mean = int64_t{metric_sum} * 8 / (kMetricEighths * d.symbols);  // x̄, 256 per unit
    if (mean <= kNat) return -d.readings_log;
    // db_q16 is 65536 × 10 log10; ln 10 / 10 in millionths, and 256 × ln 256 for the unit.
    constexpr int64_t kLn10Over10 = 230259;
    constexpr int64_t kLnUnit = 1420;
    const int64_t ln_mean = int64_t{db_q16(static_cast<uint32_t>(mean))} * kNat * kLn10Over10 /
                                (int64_t{65536} * 1000000) - kLnUnit;
    return static_cast<int32_t>(d.symbols * (mean - kNat - ln_mean)) - d.readings_log;
}

}  // namespace

uint64_t olivia_block_search(OliviaBlockDecoder& d) {
    d.beam.assign(1, OliviaHypothesis{});
    for (int32_t c = 0; c < d.bits; ++c) {
        sum_open_values(d, c);
        d.next.clear();
        const std::size_t capacity = c + 1 == d.bits ? 1 : static_cast<std::size_t>(d.width);
        for (const OliviaHypothesis& parent : d.beam) extend(d, parent, c, capacity);
        d.beam.swap(d.next);
    }
    const OliviaHypothesis& best = d.beam.front();
    d.quality = glrt_quality(d, best.score / 2);
    uint64_t packed = 0;
    for (int32_t c = 0; c < d.bits; ++c) packed |= static_cast<uint64_t>(best.chars[c]) << (8 * c);
    return packed;
}

}  // namespace vantorelle
