// The 128-bit block loops against their plain loops: random values, the 32-bit extremes (where the
// bias and the sums wrap), and lengths around the vector width.
#include "dsp/int_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace vantorelle {
namespace {

// Runs each block routine and its plain counterpart on identical data and requires identical
// integers, so the plain loops define the right answer. The extremes defined here feed the random
// inputs, the biases and the starting sums.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Random values with the extremes sprinkled in.
std::vector<int32_t> values(std::mt19937& rng, std::size_t n) {
    std::vector<int32_t> v(n);
    for (std::size_t k = 0; k < n; ++k) {
        const uint32_t r = rng();
        // About two values in seven are extremes; the others come from a second draw.
        v[k] = r % 7 == 0 ? kMin : r % 7 == 1 ? kMax : static_cast<int32_t>(rng());
    }
    return v;
}

// Multiples of four fill whole vectors of 32-bit lanes; the rest leave a tail, as 177 = 44 * 4 +
// 1.
constexpr int kLengths[] = {0, 1, 3, 4, 5, 8, 11, 16, 177};

TEST(IntBlocks, ShiftRoundMatchesThePlainLoop) {
    std::mt19937 rng(3);
    for (const auto& [bias, shift] :
         {std::pair{0x3FFF, 15}, std::pair{0, 15}, std::pair{kMax, 1}, std::pair{-1, 31}})
        for (int n : kLengths) {
            // One element more than is processed, so a write past n shows up in the comparison.
            const std::vector<int32_t> in = values(rng, static_cast<std::size_t>(n) + 1);
            std::vector<int32_t> want = in, got = in;
            shift_round_plain(want.data(), n, bias, shift);
            shift_round(got.data(), n, bias, shift);
            EXPECT_EQ(got, want) << "bias " << bias << " shift " << shift << " n " << n;
        }
}

TEST(IntBlocks, FourWindowsMatchThePlainLoop) {
    std::mt19937 rng(5);
    for (int n : kLengths) {
        const std::vector<int32_t> in = values(rng, 4 * static_cast<std::size_t>(n));
        const std::vector<int32_t> out = values(rng, 4 * static_cast<std::size_t>(n));
        // Nonzero starts show that both versions add to the sums in the same way.
        int32_t sums_want[4] = {kMax, kMin, 0, -1};
        int32_t sums_got[4] = {kMax, kMin, 0, -1};
        window_change4_plain(in.data(), out.data(), n, sums_want);
        window_change4(in.data(), out.data(), n, sums_got);
        for (int j = 0; j < 4; ++j) EXPECT_EQ(sums_got[j], sums_want[j]) << "n " << n << " lane " << j;
    }
}

}  // namespace
}  // namespace vantorelle
