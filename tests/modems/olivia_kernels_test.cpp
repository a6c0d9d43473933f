// The Olivia family's fast loops against the plain loops they replace: the same bits on random data and
// at the extremes of what each is fed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "modems/olivia.h"
#include "modems/olivia_block.h"

namespace vantorelle {
namespace {

constexpr int32_t kChipLimit = 1 << 20;

// Chip sets: random, both extremes, alternating extremes, one lone chip.
std::vector<std::vector<int32_t>> chip_sets(int32_t s, std::mt19937& rng) {
    std::uniform_int_distribution<int32_t> any(-kChipLimit, kChipLimit);
    std::uniform_int_distribution<int32_t> small(-3, 3);
    std::vector<std::vector<int32_t>> sets;
    for (int r = 0; r < 20; ++r) {
        std::vector<int32_t> v(static_cast<std::size_t>(s));
        for (int32_t& x : v) x = r % 2 ? any(rng) : small(rng);  // small values make ties
        sets.push_back(v);
    }
    sets.emplace_back(static_cast<std::size_t>(s), kChipLimit);
    sets.emplace_back(static_cast<std::size_t>(s), -kChipLimit);
    std::vector<int32_t> alternating(static_cast<std::size_t>(s));
    for (int32_t i = 0; i < s; ++i) alternating[static_cast<std::size_t>(i)] = i % 3 ? kChipLimit : -kChipLimit;
    sets.push_back(alternating);
    std::vector<int32_t> lone(static_cast<std::size_t>(s), 0);
    lone[static_cast<std::size_t>(s - 1)] = -kChipLimit;
    sets.push_back(lone);
    return sets;
}

TEST(OliviaKernels, WalshTransformsMatchTheMatrixLoops) {
    std::mt19937 rng(77);
    for (const int32_t submode : {33010, 33012, 33016}) {  // S = 16, 32 and 64
        OliviaParams p;
        ASSERT_TRUE(olivia_params(kModeOlivia, submode, p));
        OliviaBlockDecoder d;
        olivia_block_init(d, p);
        const int32_t s = p.symbols;
        for (const std::vector<int32_t>& chips : chip_sets(s, rng)) {
            std::vector<int32_t> corr(static_cast<std::size_t>(s));
            std::vector<int32_t> best(static_cast<std::size_t>(s));
            std::vector<int32_t> worst(static_cast<std::size_t>(s));
            olivia_walsh_correlate(chips.data(), corr.data(), s);
            olivia_walsh_extremes(corr.data(), best.data(), worst.data(), s);
            for (int32_t k = 0; k < s; ++k) {
                int64_t sum = 0;
                for (int32_t i = 0; i < s; ++i)
                    sum += d.walsh[static_cast<std::size_t>(k * s + i)] * chips[static_cast<std::size_t>(i)];
                ASSERT_EQ(corr[static_cast<std::size_t>(k)], std::clamp<int64_t>(sum, -(1 << 30), 1 << 30))
                    << "S " << s << " row " << k;
            }
            for (int32_t i = 0; i < s; ++i) {
                int32_t hi = std::numeric_limits<int32_t>::min();
                int32_t lo = std::numeric_limits<int32_t>::max();
                for (int32_t k = 0; k < s; ++k) {
                    const int32_t v =
                        d.walsh[static_cast<std::size_t>(k * s + i)] * (corr[static_cast<std::size_t>(k)] / 2);
                    hi = std::max(hi, v);
                    lo = std::min(lo, v);
                }
                ASSERT_EQ(best[static_cast<std::size_t>(i)], hi) << "S " << s << " chip " << i;
                ASSERT_EQ(worst[static_cast<std::size_t>(i)], lo) << "S " << s << " chip " << i;
            }
        }
    }
}

}  // namespace
}  // namespace vantorelle
