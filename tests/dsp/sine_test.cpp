// Sine tables, interpolated sine, mixer and modulator against the worked numbers and the true sine.
#include "dsp/sine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace vantorelle {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(SineTables, QuarterTableIsTheRoundedSine) {
    // The table has 257 entries and covers a quarter turn with both ends included. Adding 0.5 and
    // truncating rounds to nearest as the values are not negative: entry 1 is 201.06, stored as
    // 201.
    const int16_t* q = quarter_sine();
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(q[i], static_cast<int>(std::trunc(32767.0 * std::sin(i * kPi / 512.0) + 0.5))) << i;
    }
    EXPECT_EQ(q[256], 32767);
}

TEST(SineTables, FullTableIsTheHalfStepSine) {
    // The table is built on request, so this has to succeed before full_sine() is read.
    ASSERT_TRUE(build_full_sine());
    const int16_t* f = full_sine();
    for (int k = 0; k < 4096; ++k) {
        // Entries are taken at the middle of each step, so none falls on a zero crossing: entry 0
        // is 12.57, stored as 13. The second half turn is the first negated.
        const int v = static_cast<int>(std::trunc(32767.0 * std::sin((k + 0.5) * kPi / 4096.0) + 0.5));
        ASSERT_EQ(f[k], v) << k;
        ASSERT_EQ(f[k + 4096], -v) << k;
    }
}

TEST(SineTables, WorkedEntries) {
    const int16_t* q = quarter_sine();
    const int16_t* f = full_sine();
    struct Entry {
        const int16_t* table;
        int index;
        int value;
    };
    // The peak of the full table lies between entries 2047 and 2048, which are therefore equal;
    // 6144 is half a turn after 2048.
    const Entry cases[] = {
        {q, 0, 0},       {q, 1, 201},      {q, 2, 402},      {q, 3, 603},       {q, 128, 23170},
        {q, 255, 32766}, {q, 256, 32767},  {f, 0, 13},       {f, 1, 38},        {f, 2, 63},
        {f, 3, 88},      {f, 2047, 32767}, {f, 2048, 32767}, {f, 6144, -32767},
    };
    for (const Entry& c : cases) EXPECT_EQ(c.table[c.index], c.value) << c.index;
}

TEST(SineLookup, QuadrantsAndIgnoredHighBits) {
    // A turn is 1024 indices and higher bits drop out: 1280 reads as 256, and -1 as 1023, which
    // gives -q[1]. The second quadrant runs backwards through the table, so 257 gives q[255].
    const int16_t* q = quarter_sine();
    const struct {
        int32_t index;
        int value;
    } cases[] = {
        {0, 0},         {255, q[255]}, {256, 32767},  {257, q[255]}, {511, q[1]},         {512, 0},
        {513, -q[1]},   {768, -32767}, {1023, -q[1]}, {1024, 0},     {1024 + 256, 32767}, {-1, -q[1]},
        {-256, -32767},
    };
    for (const auto& c : cases) EXPECT_EQ(sine_lookup(c.index), c.value) << c.index;
}

TEST(SineQ15, WorkedPhases) {
    // The peak is 32765, not the table's 32767, and an eighth of a turn gives 23169 where the
    // table has 23170.
    const struct {
        Phase phase;
        int32_t value;
    } cases[] = {
        {0, 0}, {1u << 29, 23169}, {1u << 30, 32765}, {1u << 31, 0}, {3u << 30, -32765}, {0xFFFFFFFFu, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(sine_q15(c.phase), c.value) << c.phase;
}

// Just below a step boundary the weight reaches 16384 and the value briefly overshoots the boundary's.
TEST(SineInterp, WeightOvershootBelowStepBoundary) {
    // 4194177 is 2^22 - 127, the first phase with weight 16384, and gives 201 * 16384. The
    // boundary itself has weight 0 in the next step and gives 201 * 16383, which is 201 less.
    EXPECT_EQ(sine_interp(4194177), 3293184);
    EXPECT_EQ(sine_interp(4194304), 3292983);
}

TEST(SineQ15, StaysInRangeAndNearTheTrueSine) {
    int worst = 0;
    for (uint32_t k = 0; k < 4096; ++k) {
        // 4096 phases evenly over one turn, four to each table step, so points between table
        // entries are measured too.
        const Phase phase = k << 20;
        const int32_t v = sine_q15(phase);
        ASSERT_GE(v, -32765);
        ASSERT_LE(v, 32765);
        const double truth = 32767.0 * std::sin(2.0 * kPi * phase / 4294967296.0);
        worst = std::max(worst, static_cast<int>(std::lround(std::fabs(v - truth))));
    }
    // Interpolation inside a step plus the 16383/16384 weight shortfall.
    EXPECT_LE(worst, 3);
}

TEST(PhaseStep, SixteenthsOfAHertz) {
    // Both values are 33554 for each sixteenth of a hertz. The exact figure at 8000 samples a
    // second is 33554.432, and the dropped fraction is the 13 ppm below.
    EXPECT_EQ(phase_step(24000), 805296000u);  // 1500 Hz
    EXPECT_EQ(phase_step(16), 536864u);        // 1 Hz
    EXPECT_EQ(phase_step(-16), 0u - 536864u);  // negative frequencies wrap
    // One second of 1 Hz comes out one cycle less 13 ppm.
    EXPECT_NEAR(static_cast<double>(phase_step(16)) * 8000 / 4294967296.0, 1.0 - 13e-6, 1e-6);
}

TEST(MixDown, SampleReducedToLowSixteenBits) {
    const struct {
        int32_t sample;
        Phase phase;
        int32_t sin_product, cos_product;
    } cases[] = {
        {5, 0, 0, 5 * 32765},
        {65536 + 5, 0, 0, 5 * 32765},
        {32767, 1u << 30, 32767 * 32765, 0},
        {32768, 1u << 30, -32768 * 32765, 0},
        {-65536 - 3, 1u << 29, -3 * 23169, -3 * 23169},
        {0x7FFF0000, 1u << 30, 0, 0},
    };
    for (const auto& c : cases) {
        // Preset to -1, which no case expects, so an output left unwritten would fail.
        int32_t out[2] = {-1, -1};
        mix_down(c.sample, c.phase, out);
        EXPECT_EQ(out[0], c.sin_product) << c.sample;
        EXPECT_EQ(out[1], c.cos_product) << c.sample;
    }
}

TEST(IqModulate, SumOfQuadratureProductsWraps) {
    // The first argument goes with the sine and the second with the cosine: phase 0 leaves only
    // the second, a quarter turn only the first. In the last case 32765 is odd, so the product
    // reduces to 2^31 - 32765.
    EXPECT_EQ(iq_modulate(1000, 2000, 0), 2000 * 32765);
    EXPECT_EQ(iq_modulate(1000, 2000, 1u << 30), 1000 * 32765);
    EXPECT_EQ(iq_modulate(-1000, 0, 3u << 30), 1000 * 32765);
    // (2^31 - 1) × 32765 modulo 2^32.
    EXPECT_EQ(iq_modulate(0x7FFFFFFF, 0, 1u << 30), 2147450883);
}

}  // namespace
}  // namespace vantorelle
