#include "modems/olivia_block.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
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
constexpr int32_t kRatioLimit = kMetricLimit * 8 / kMetricEighths;
constexpr int32_t kLogI0Steps = 16 * 160;  // u = 2 √(signal × ratio) stays below 2 √(24 × 102)

// ln Σ e^x in metric units, one term at a time.
inline int32_t log_add(const int16_t* log_sum, int32_t slot, int32_t v) {
    const int32_t hi = std::max(slot, v);
    const int32_t gap = std::min((hi - std::min(slot, v)) >> 3, kLogSumSteps);
    return hi + log_sum[gap];
}

inline bool better_reading(const OliviaHypothesis& a, const OliviaHypothesis& b) {
    return a.score > b.score;
}

// Keeps the best `capacity` of d.next once it holds that many, and raises d.floor to the worst of them.
void keep_best(OliviaBlockDecoder& d, std::size_t capacity) {
    if (d.next.size() < capacity) return;
    const auto last = d.next.begin() + static_cast<std::ptrdiff_t>(capacity - 1);
    std::nth_element(d.next.begin(), last, d.next.end(), better_reading);
    d.next.resize(capacity);
    d.floor = d.next.back().score;
}

// Offers enter d.next above the floor, twice the capacity at most before the worst half goes.
inline void offer(OliviaBlockDecoder& d, std::size_t capacity, const OliviaHypothesis& parent, int32_t c,
                  int32_t w, int32_t score) {
    if (score <= d.floor) return;
    OliviaHypothesis h = parent;
    h.chars[c] = static_cast<uint8_t>(w);
    h.score = score;
    d.next.push_back(h);
    if (d.next.size() == 2 * capacity) keep_best(d, capacity);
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

// The symbol values' bits that the first c characters of a reading fix, S ≤ 64 of them.
void fixed_values(const OliviaBlockDecoder& d, const OliviaHypothesis& h, int32_t c, uint8_t* value) {
    const int32_t s = d.symbols;
    std::fill(value, value + s, uint8_t{0});
    for (int32_t pc = 0; pc < c; ++pc) {
        const uint8_t* row =
            d.placed_bits.data() + (static_cast<std::ptrdiff_t>(pc) * 2 * s + h.chars[pc]) * s;
        for (int32_t g = 0; g < s; g += 16)
            for (int32_t i = g; i < g + 16; ++i) value[i] |= row[i];
    }
}

// Every code word of character c after `parent`, from the open sums of the values the parent fixes.
void extend(OliviaBlockDecoder& d, const OliviaHypothesis& parent, int32_t c, std::size_t capacity) {
    const int32_t s = d.symbols;
    uint8_t value[kOliviaMaxSymbols];
    fixed_values(d, parent, c, value);
    const int8_t* scramble = d.scramble.data() + static_cast<std::ptrdiff_t>(c) * s;
    int32_t base = 0;
    for (int32_t i = 0; i < s; ++i) {
        const int32_t* sums = d.open_sums.data() + (static_cast<std::ptrdiff_t>(i) * d.tones + value[i]) * 2;
        base += sums[0] + sums[1];
        d.chips[static_cast<std::size_t>(i)] = (sums[0] - sums[1]) * scramble[i];
    }
    olivia_walsh_correlate(d.chips.data(), d.corr.data(), s);
    for (int32_t k = 0; k < s; ++k) {
        const int32_t v = d.corr[static_cast<std::size_t>(k)];
        offer(d, capacity, parent, c, k, base + v);
        offer(d, capacity, parent, c, k + s, base - v);
    }
}

}  // namespace

namespace {

// Over each index bit: x where the bit is clear, y where it is set, to (y + x, y − x); four chips a
// vector, the two lowest bits within one.
using Chips4 = int32_t __attribute__((vector_size(16)));

void walsh_stages(int32_t* w, int32_t s) {
    Chips4 v[kOliviaMaxSymbols / 4];
    const int32_t n = s / 4;
    std::memcpy(v, w, sizeof(int32_t) * static_cast<std::size_t>(s));
    for (int32_t k = 0; k < n; ++k) {
        const Chips4 a = v[k];
        const Chips4 b = __builtin_shufflevector(a, a, 1, 1, 3, 3) +
                         __builtin_shufflevector(a, a, 0, 0, 2, 2) * Chips4{1, -1, 1, -1};
        v[k] = __builtin_shufflevector(b, b, 2, 3, 2, 3) +
               __builtin_shufflevector(b, b, 0, 1, 0, 1) * Chips4{1, 1, -1, -1};
    }
    for (int32_t h = 1; h < n; h <<= 1)
        for (int32_t g = 0; g < n; g += 2 * h)
            for (int32_t j = g; j < g + h; ++j) {
                const Chips4 x = v[j];
                const Chips4 y = v[j + h];
                v[j] = y + x;
                v[j + h] = y - x;
            }
    std::memcpy(w, v, sizeof(int32_t) * static_cast<std::size_t>(s));
}

}  // namespace

void olivia_walsh_correlate(const int32_t* chips, int32_t* corr, int32_t s) {
    // The chips are metric differences (well under 2^20) and S ≤ 64, so no sum comes near 2^31.
    std::copy(chips, chips + s, corr);
    walsh_stages(corr, s);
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
    d.ratio.assign(static_cast<std::size_t>(s * p.tones), 0);
    d.log_i0.resize(kLogI0Steps);
    for (int32_t j = 0; j < kLogI0Steps; ++j)
        d.log_i0[static_cast<std::size_t>(j)] =
            static_cast<int32_t>(std::lround(kNat * std::log(std::cyl_bessel_i(0.0, j / 16.0))));
    d.chips.assign(static_cast<std::size_t>(s), 0);
    d.corr.assign(static_cast<std::size_t>(s), 0);
    d.open_sums.assign(static_cast<std::size_t>(s * p.tones * 2), 0);
    d.placed_bits.assign(static_cast<std::size_t>(p.bits * 2 * s * s), 0);
    for (int32_t c = 0; c < p.bits; ++c)
        for (int32_t w = 0; w < 2 * s; ++w)
            for (int32_t i = 0; i < s; ++i) {
                const bool minus = (d.walsh[static_cast<std::size_t>((w & (s - 1)) * s + i)] < 0) !=
                                   (d.scramble[static_cast<std::size_t>(c * s + i)] < 0);
                if (minus != (w >= s))
                    d.placed_bits[static_cast<std::size_t>((c * 2 * s + w) * s + i)] =
                        static_cast<uint8_t>(1 << ((c + i) % p.bits));
            }
    d.beam.reserve(static_cast<std::size_t>(2 * kSearchWidth));
    d.next.reserve(static_cast<std::size_t>(2 * kSearchWidth));
    d.readings_log = static_cast<int32_t>(std::lround(kNat * std::log(2.0) * p.bits * p.char_bits));
    // One entry past the last gap it adds to, which rounds to nothing.
    d.log_sum.resize(kLogSumSteps + 1);
    for (int32_t g = 0; g <= kLogSumSteps; ++g)
        d.log_sum[static_cast<std::size_t>(g)] =
            static_cast<int16_t>(std::lround(kNat * std::log1p(std::exp(-g * 8.0 / kNat))));
}

void olivia_block_set_metrics(OliviaBlockDecoder& d, const int32_t* const* energies) {
    // e / mean e, the mean over the whole block: one symbol's mean holds a good part of its own signal
    // and swings with its noise, the block's is a steadier measure of the noise.
    int64_t all = 0;
    for (int32_t i = 0; i < d.symbols; ++i)
        for (int32_t t = 0; t < d.tones; ++t) all += energies[i][2 * t];
    const int64_t mean = std::max<int64_t>(1, all / (int64_t{d.symbols} * d.tones));
    for (int32_t i = 0; i < d.symbols; ++i) {
        int32_t* r = d.ratio.data() + static_cast<std::ptrdiff_t>(i) * d.tones;
        int32_t* m = d.metric.data() + static_cast<std::ptrdiff_t>(i) * d.tones;
        for (int32_t t = 0; t < d.tones; ++t) {
            r[t] = static_cast<int32_t>(
                std::min<int64_t>(kRatioLimit, int64_t{energies[i][2 * t]} * kNat / mean));
            m[t] = static_cast<int32_t>(int64_t{r[t]} * kMetricEighths / 8);
        }
    }
}

namespace {

// The reading's likelihood ratio against noise for the mean energy that fits its tones best, less ln
// of the number of readings. A noise tone's e / mean e is near exponential with mean 1; tones of mean
// x̄ give S (x̄ − 1 − ln x̄) nats.
int32_t glrt_quality(const OliviaBlockDecoder& d, int32_t mean) {
    if (mean <= kNat) return -d.readings_log;
    // db_q16 is 65536 × 10 log10; ln 10 / 10 in millionths, and 256 × ln 256 for the unit.
    constexpr int64_t kLn10Over10 = 230259;
    constexpr int64_t kLnUnit = 1420;
    const int64_t ln_mean =
        int64_t{db_q16(static_cast<uint32_t>(mean))} * kNat * kLn10Over10 / (int64_t{65536} * 1000000) -
        kLnUnit;
    return static_cast<int32_t>(d.symbols * (mean - kNat - ln_mean)) - d.readings_log;
}

// The mean e / mean e of a reading's tones, 256 per unit.
int32_t reading_mean(const OliviaBlockDecoder& d, const OliviaHypothesis& h) {
    const int32_t s = d.symbols;
    uint8_t value[kOliviaMaxSymbols];
    fixed_values(d, h, d.bits, value);
    int64_t sum = 0;
    for (int32_t i = 0; i < s; ++i)
        sum += d.ratio[static_cast<std::size_t>(i * d.tones + (value[i] ^ (value[i] >> 1)))];
    return static_cast<int32_t>(sum / s);
}

// The beam search over d.metric; the best reading ends first in d.beam.
void search_readings(OliviaBlockDecoder& d, int32_t width) {
    d.beam.assign(1, OliviaHypothesis{});
    for (int32_t c = 0; c < d.bits; ++c) {
        sum_open_values(d, c);
        d.next.clear();
        d.floor = std::numeric_limits<int32_t>::min();
        const std::size_t capacity = c + 1 == d.bits ? 1 : static_cast<std::size_t>(width);
        // Best parents first: their children raise the floor that turns most others away.
        std::sort(d.beam.begin(), d.beam.end(), better_reading);
        for (const OliviaHypothesis& parent : d.beam) extend(d, parent, c, capacity);
        keep_best(d, capacity);
        d.beam.swap(d.next);
    }
}

// The tone log-likelihoods for a signal of `signal` times the noise per symbol (256 per unit): a tone
// of e / mean e = x holds the signal with likelihood ratio e^−signal I0(2 √(signal x)).
void fit_metrics(OliviaBlockDecoder& d, int32_t signal) {
    const int32_t last = static_cast<int32_t>(d.log_i0.size()) - 1;
    for (std::size_t j = 0; j < d.ratio.size(); ++j) {
        const auto product = static_cast<uint32_t>(signal) * static_cast<uint32_t>(d.ratio[j]);
        const int32_t u = 2 * static_cast<int32_t>(isqrt32(product));  // 256 per unit
        d.metric[j] = d.log_i0[static_cast<std::size_t>(std::min(u / 16, last))];
    }
}

}  // namespace

uint64_t olivia_block_search(OliviaBlockDecoder& d) {
    // A narrower first search: only the strength of its reading is kept.
    search_readings(d, kSearchWidth / 4);
    int32_t mean = reading_mean(d, d.beam.front());
    // Read again with the likelihoods of a signal of the strength the first reading found: the plain
    // energies overweigh the strongest tones near the decoding limit.
    const int64_t t = d.tones;
    const int64_t fitted = int64_t{mean - kNat} * kNat * t / std::max<int64_t>(1, kNat * t - mean);
    fit_metrics(d, static_cast<int32_t>(std::clamp<int64_t>(fitted, kNat / 4, 24 * kNat)));
    search_readings(d, kSearchWidth);
    mean = reading_mean(d, d.beam.front());
    const OliviaHypothesis& best = d.beam.front();
    d.quality = glrt_quality(d, mean);
    uint64_t packed = 0;
    for (int32_t c = 0; c < d.bits; ++c) packed |= static_cast<uint64_t>(best.chars[c]) << (8 * c);
    return packed;
}

}  // namespace vantorelle
