// Integer square root, arctangent, phase difference, population count and decibels against the worked
// numbers and against the floating-point truth.
#include "dsp/intmath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <random>
#include <string>

namespace vantorelle {
namespace {

TEST(Isqrt32, WorkedValues) {
    const struct {
        uint32_t x, root;
    } cases[] = {
        {0, 0},
        {1, 1},
        {2, 1},
        {3, 1},
        {4, 2},
        {0xFFFFFFFFu, 65535},
        {65535u * 65535u, 65535},
        {(1u << 30) - 1, 32767},
        {1u << 30, 32768},
        {(1u << 30) + 1, 32768},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isqrt32(c.x), c.root) << c.x;
        EXPECT_EQ(isqrt32_plain(c.x), c.root) << c.x;
    }
}

// Exact everywhere, in both forms: every root boundary n^2 - 1 | n^2 and the last value before the next
// square (both forms never decrease, so between the boundaries they cannot stray).
TEST(Isqrt32, ExactAtEveryRootBoundary) {
    for (auto root : {isqrt32, isqrt32_plain}) {
        for (uint32_t n = 1; n < 65536; ++n) {
            const uint32_t sq = n * n;
            ASSERT_EQ(root(sq), n) << n;
            ASSERT_EQ(root(sq - 1), n - 1) << n;
            ASSERT_EQ(root(sq + 2 * n), n) << n;  // (n + 1)^2 - 1, wraps to 2^32 - 1 for n = 65535
        }
    }
}

TEST(Atan2U16, WorkedValues) {
    const struct {
        int32_t y, x, angle;
    } cases[] = {
        {0, 0, 0},    {0, 1, 0},      {1, 0, 16383},    {0, -1, 32767},   {-1, 0, -16385},
        {1, 1, 8191}, {1, -1, 24575}, {-1, -1, -24577}, {100, 173, 5466}, {-1, -100000, -32768},
    };
    for (const auto& c : cases) EXPECT_EQ(atan2_u16(c.y, c.x), c.angle) << c.y << "," << c.x;
}

double true_angle(double y, double x) {
    return std::atan2(y, x) * 65536.0 / (2.0 * std::numbers::pi);
}

// Distance in binary angle units, the half turn counted as one angle.
double angle_error(int32_t got, double truth) {
    double d = std::fmod(got - truth, 65536.0);
    if (d > 32768.0) d -= 65536.0;
    if (d < -32768.0) d += 65536.0;
    return std::fabs(d);
}

class Atan2Circle : public testing::TestWithParam<double> {};

// Accurate all round the circle, also at radii where 32-bit working values would wrap.
TEST_P(Atan2Circle, WithinTwoUnitsOfTheTrueAngle) {
    const double radius = GetParam();
    for (int step = 0; step < 720; ++step) {
        const double a = (step + 0.3) * std::numbers::pi / 360.0;
        const int32_t y = static_cast<int32_t>(std::lround(radius * std::sin(a)));
        const int32_t x = static_cast<int32_t>(std::lround(radius * std::cos(a)));
        const int32_t got = atan2_u16(y, x);
        ASSERT_GE(got, -32768);
        ASSERT_LE(got, 32767);
        ASSERT_LE(angle_error(got, true_angle(y, x)), 2.0) << y << "," << x << " -> " << got;
    }
}

INSTANTIATE_TEST_SUITE_P(Radii, Atan2Circle, testing::Values(1000.0, 30000.0, 5.0e6, 2.1e9),
                         [](const testing::TestParamInfo<double>& info) {
                             return "radius" + std::to_string(std::llround(info.param));
                         });

TEST(Atan2U16, FullScaleCorners) {
    EXPECT_LE(angle_error(atan2_u16(INT32_MAX, INT32_MAX), 8192), 1.0);
    EXPECT_LE(angle_error(atan2_u16(INT32_MIN, INT32_MIN), -24576), 1.0);
    EXPECT_LE(angle_error(atan2_u16(0, INT32_MIN), 32768), 1.0);
    EXPECT_LE(angle_error(atan2_u16(INT32_MIN, 0), -16384), 1.0);
}

TEST(PhaseDiff, TurnOfBRelativeToA) {
    const struct {
        ComplexI32 a, b;
        double turn;  // binary angle
    } cases[] = {
        {{1000, 0}, {1000, 0}, 0},
        {{1000, 0}, {0, 1000}, 16384},
        {{0, 1000}, {1000, 0}, -16384},
        {{1000, 1000}, {-1000, -1000}, 32768},
        {{3000, -4000}, {4000, 3000}, 16384},
        {{20000, 0}, {14142, 14142}, 8192},
        // Products beyond 32 bits: 64-bit working values keep the angle.
        {{1 << 30, 0}, {0, 1 << 30}, 16384},
        {{-(1 << 30), 5}, {1 << 30, 1 << 30}, -24576},
    };
    for (const auto& c : cases) {
        EXPECT_LE(angle_error(phase_diff(c.a, c.b), c.turn), 2.0) << c.a.re << "," << c.a.im;
    }
}

TEST(Popcount32, CountsSetBits) {
    EXPECT_EQ(popcount32(0), 0);
    EXPECT_EQ(popcount32(1), 1);
    EXPECT_EQ(popcount32(0x80000000u), 1);
    EXPECT_EQ(popcount32(0xAAAAAAAAu), 16);
    EXPECT_EQ(popcount32(0x12345678u), 13);
    EXPECT_EQ(popcount32(0xFFFFFFFFu), 32);
    std::mt19937 rng(7);
    for (int k = 0; k < 10000; ++k) {
        const uint32_t x = rng();
        ASSERT_EQ(popcount32(x), std::popcount(x)) << x;
    }
}

TEST(DbQ16, WorkedValues) {
    const struct {
        uint32_t x;
        int32_t db;
    } cases[] = {
        {0, 0},
        {1, 0},
        {2, 197283},
        {3, 312686},
        {1000, 1966080},
        {0x7FFFFFFFu, 6113541},
        {0x80000000u, -197283},
        {0xFFFFFFFFu, 6113541},
    };
    for (const auto& c : cases) EXPECT_EQ(db_q16(c.x), c.db) << c.x;
}

// 64 + k has its leading one at bit 6, so the mantissa entry is the result less 7 × 197283.
TEST(DbQ16, MantissaTableIsRoundedLog) {
    for (int k = 0; k < 64; ++k) {
        const double entry = 65536.0 * 10.0 * std::log10((64.0 + k) / 128.0);
        EXPECT_EQ(db_q16(64u + static_cast<uint32_t>(k)) - 7 * 197283, std::lround(entry)) << k;
    }
}

TEST(DbQ16, AtMostSevenHundredthsOfADecibelLow) {
    std::mt19937 rng(11);
    for (int k = 0; k < 20000; ++k) {
        const uint32_t x = (rng() >> (rng() % 31)) & 0x7FFFFFFFu;
        if (x == 0) continue;
        const double truth = 65536.0 * 10.0 * std::log10(static_cast<double>(x));
        const int32_t got = db_q16(x);
        ASSERT_LE(got, truth + 1.0) << x;
        ASSERT_GE(got, truth - 0.07 * 65536.0) << x;
    }
}

}  // namespace
}  // namespace vantorelle
