#include "modems/mfsk_demapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace vantorelle {
namespace {

// ln I0 straight from the Bessel function, or its asymptotic series where that overflows.
double reference_log_i0(double x) {
    if (x < 500) return std::log(std::cyl_bessel_i(0.0, x));
    return x - 0.5 * std::log(2 * std::numbers::pi * x) + std::log1p(1 / (8 * x));
}

TEST(MfskDemapper, LogI0FollowsTheBesselFunctionOverItsWholeRange) {
    struct Case {
        double x;
        double tolerance;  // nats: a 1/16 table below 64, the logarithm by octaves above
    };
    for (const Case c : {Case{0, 0.04},
                         {0.5, 0.04},
                         {1, 0.04},
                         {4, 0.04},
                         {10, 0.04},
                         {63.9, 0.04},
                         {64, 0.4},
                         {100, 0.4},
                         {1000, 0.4},
                         {50000, 0.4}}) {
        const double got = mfsk_log_i0(std::llround(c.x * 16)) / 16.0;
        EXPECT_NEAR(got, reference_log_i0(c.x), c.tolerance) << "x = " << c.x;
    }
    EXPECT_EQ(mfsk_log_i0(-5), 0);  // below the range: the value at 0
}

// Symbols of one strong tone over a noise floor, long enough for the level estimates to settle.
std::vector<uint8_t> settled_soft_bits(int32_t bits, const std::vector<uint32_t>& energies) {
    MfskDemapper d = mfsk_demapper(bits);
    std::vector<uint8_t> soft(static_cast<std::size_t>(bits));
    for (int i = 0; i < 64; ++i) mfsk_demap(d, energies.data(), soft.data());
    return soft;
}

int gray_bit(int32_t tone, int32_t bits, int32_t j) {
    return ((tone ^ (tone >> 1)) >> (bits - 1 - j)) & 1;
}

// Every tone of both alphabets: the bits are its Gray code, the most significant first, and sure.
TEST(MfskDemapper, AStrongToneGivesSureBitsOfItsGrayCode) {
    for (const int32_t bits : {4, 5}) {
        const int32_t tones = 1 << bits;
        for (int32_t tone = 0; tone < tones; ++tone) {
            std::vector<uint32_t> energies(static_cast<std::size_t>(tones), 1000);
            energies[static_cast<std::size_t>(tone)] = 400000;
            const std::vector<uint8_t> soft = settled_soft_bits(bits, energies);
            for (int32_t j = 0; j < bits; ++j) {
                const uint8_t v = soft[static_cast<std::size_t>(j)];
                if (gray_bit(tone, bits, j)) {
                    EXPECT_GT(v, 240) << bits << " bits, tone " << tone << ", bit " << j;
                } else {
                    EXPECT_LT(v, 16) << bits << " bits, tone " << tone << ", bit " << j;
                }
            }
        }
    }
}

// Two tones equally strong whose Gray codes differ in one bit leave that bit undecided and the others
// sure: a bit's value weighs the tones with it set against those with it clear.
TEST(MfskDemapper, TwoEqualTonesLeaveOnlyTheirDifferingBitOpen) {
    std::vector<uint32_t> energies(16, 1000);
    energies[5] = 400000;  // Gray 0111
    energies[6] = 400000;  // Gray 0101
    const std::vector<uint8_t> soft = settled_soft_bits(4, energies);
    EXPECT_LT(soft[0], 16);
    EXPECT_GT(soft[1], 240);
    EXPECT_NEAR(soft[2], 128, 1);
    EXPECT_GT(soft[3], 240);
}

TEST(MfskDemapper, NothingToChooseGivesNoInformation) {
    for (const uint32_t level : {0u, 5000u}) {
        const std::vector<uint8_t> soft = settled_soft_bits(5, std::vector<uint32_t>(32, level));
        for (const uint8_t v : soft) EXPECT_EQ(v, 128) << "every tone at " << level;
    }
}

// A weaker tone over the same noise is a less certain one, never a different one.
TEST(MfskDemapper, CertaintyFallsWithTheToneAboveTheNoise) {
    int previous = 128;
    for (const uint32_t strength : {400000u, 20000u, 8000u, 4000u}) {
        std::vector<uint32_t> energies(16, 1000);
        energies[9] = strength;  // Gray 1101: bit 2 clear
        const std::vector<uint8_t> soft = settled_soft_bits(4, energies);
        const int margin = 128 - soft[2];
        EXPECT_GT(margin, 0) << strength;
        EXPECT_LE(margin, previous) << strength;
        previous = margin;
    }
}

}  // namespace
}  // namespace vantorelle
