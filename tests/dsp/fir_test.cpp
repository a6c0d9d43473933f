// FIR filters: impulse response, decimation instants, the history wrap against an unbounded reference,
// Q15 conversion, the stored tables and the windowed-sinc design.
#include "dsp/fir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "dsp/fir_tables.h"

namespace vantorelle {
namespace {

std::vector<float> ramp_coefs(int n, float scale) {
    std::vector<float> c(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) c[k] = scale * static_cast<float>((k % 17) - 8) / 16.0f;
    return c;
}

TEST(CoefToQ15, RoundsHalfUpAndClamps) {
    const double inf = std::numeric_limits<double>::infinity();
    // The expected values follow floor(v * 32767 + 0.5), clamped to ±32767: 0.5 gives 16383.5 +
    // 0.5 = 16384, but -0.5 gives -16383.5 + 0.5 = -16383, so ties go upward and not away from
    // zero.
    const double values[] = {0.0, 0.5, -0.5, 1.0, 2.0, -2.0, 1.0 / 32767, -1e-9, -1.5 / 32767, inf, -inf};
    const int32_t expected[] = {0, 16384, -16383, 32767, 32767, -32767, 1, 0, -1, 32767, -32767};
    const std::vector<int32_t> q = coef_to_q15(values, 11);
    ASSERT_EQ(q.size(), 11u);
    for (size_t k = 0; k < 11; ++k) EXPECT_EQ(q[k], expected[k]) << values[k];

    const float fvalues[] = {0.25f, -0.25f};
    EXPECT_EQ(coef_to_q15(fvalues, 2), (std::vector<int32_t>{8192, -8192}));
}

TEST(FirCreate, RejectsBadShapeAndAcceptsAbsentTables) {
    // As long as the largest length tried, so the refused 1024 has real data behind it and 1023 is
    // the longest accepted.
    const std::vector<float> c = ramp_coefs(1024, 0.1f);
    EXPECT_EQ(fir_create(0, 1, c.data(), c.data()), nullptr);
    EXPECT_EQ(fir_create(1024, 1, c.data(), c.data()), nullptr);
    EXPECT_EQ(fir_create(64, 0, c.data(), c.data()), nullptr);
    EXPECT_NE(fir_create(1023, 1, c.data(), c.data()), nullptr);

    // Absent tables act as all-zero taps: the filter still runs and reports outputs, and they are
    // zero.
    auto f = fir_create(64, 1, nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->pointer, 64);
    EXPECT_EQ(f->counter, 0);
    // Preset to -1 so that the zeros below prove the outputs were written.
    int32_t out[2] = {-1, -1};
    EXPECT_EQ(fir_run(*f, 1000, 1000, out), 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    fir_free(f);
    // fir_free clears the caller's handle, which is what makes the second call below harmless.
    EXPECT_EQ(f, nullptr);
    fir_free(f);  // freeing an absent filter is fine
}

// The impulse is not yet in the window on its own input, then meets the taps from the last to the first.
TEST(FirRun, ImpulseResponseRunsBackwardsThroughTheTaps) {
    const std::vector<float> ci = ramp_coefs(32, 0.5f);
    // A different table from ci, so swapped branches would show.
    const std::vector<float> cq = ramp_coefs(32, -0.25f);
    auto f = fir_create(32, 1, ci.data(), cq.data());
    ASSERT_NE(f, nullptr);
    // Runs past 32 inputs to see the impulse leave the window; from t = 33 on the outputs must be
    // zero again.
    for (int t = 0; t < 40; ++t) {
        int32_t out[2];
        ASSERT_EQ(fir_run(*f, t == 0 ? 1 : 0, t == 0 ? 1 : 0, out), 1);
        // Input 1 meets tap 31 and input 32 meets tap 0. At t = 0 the result is 32, outside the
        // table, hence the bounds test below.
        const int tap = 32 - t;  // coefficient met on input t (t >= 1)
        EXPECT_EQ(out[0], t >= 1 && tap >= 0 ? f->coef_i[tap] : 0) << t;
        EXPECT_EQ(out[1], t >= 1 && tap >= 0 ? f->coef_q[tap] : 0) << t;
    }
}

TEST(FirRun, OutputsOnEveryDecimationthInputOnly) {
    const std::vector<float> c = ramp_coefs(64, 0.5f);
    auto f = fir_create(64, 16, c.data(), c.data());
    auto g = fir_create(64, 16, c.data(), nullptr);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(g, nullptr);
    // Counting from 1 puts the first output on input 16, after a full decimation period, not on
    // the first input.
    for (int input = 1; input <= 1500; ++input) {
        int32_t out[2] = {123456, 654321};
        int32_t real_out = 123456;
        const int ready = fir_run(*f, input, -input, out);
        const int real_ready = fir_run_real(*g, input, real_out);
        const int expected = input % 16 == 0 ? 1 : 0;
        ASSERT_EQ(ready, expected) << input;
        ASSERT_EQ(real_ready, expected) << input;
        if (!expected) {  // outputs are left alone between instants
            ASSERT_EQ(out[0], 123456);
            ASSERT_EQ(out[1], 654321);
            ASSERT_EQ(real_out, 123456);
        } else {
            ASSERT_EQ(real_out, out[0]);
        }
    }
}

// An unbounded-history FIR, wrapping like the 32-bit accumulator.
int32_t naive_output(const std::vector<int32_t>& x, size_t t, const std::vector<int32_t>& coef) {
    const size_t n = coef.size();
    // 64 bits hold the exact sum: 1023 products below 2^30 stay under 2^40.
    int64_t acc = 0;
    for (size_t k = 0; k < n; ++k) {
        // Coefficient k meets input t - n + k; inputs before the first are zeros.
        if (t + k >= n) acc += static_cast<int64_t>(x[t + k - n]) * coef[k];
    }
    // Keeps the low 32 bits, going through unsigned so the wrap is well defined. With taps up to
    // 14745 and inputs up to 32768, five large products can already pass 2^31.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(acc)));
}

struct WrapCase {
    int length;
    int decimation;
    bool shared = false;  // both branches with the same taps, run in one pass
};

class FirWrap : public testing::TestWithParam<WrapCase> {};

TEST_P(FirWrap, MatchesUnboundedHistory) {
    const WrapCase c = GetParam();
    const std::vector<float> ci = ramp_coefs(c.length, 0.9f);
    // The shared case passes a separate copy of the taps, so fir_create has to recognise equal
    // values, not equal pointers.
    const std::vector<float> cq = c.shared ? ci : ramp_coefs(c.length, -0.7f);
    auto f = fir_create(c.length, c.decimation, ci.data(), cq.data());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->shared_taps, c.shared);
    std::mt19937 rng(c.length * 31 + c.decimation);
    std::uniform_int_distribution<int32_t> sample(-32768, 32767);
    std::vector<int32_t> xi, xq;
    int outputs = 0;
    // Several times the longest filter, so the stored history has to wrap while the reference
    // keeps each input.
    for (size_t t = 0; t < 5000; ++t) {
        xi.push_back(sample(rng));
        xq.push_back(sample(rng));
        int32_t out[2];
        if (fir_run(*f, xi.back(), xq.back(), out)) {
            ++outputs;
            // The reference takes the input count t as well, because the newest input is not yet
            // in the window: the last tap meets input t - 1.
            ASSERT_EQ(out[0], naive_output(xi, t, f->coef_i)) << t;
            ASSERT_EQ(out[1], naive_output(xq, t, f->coef_q)) << t;
        }
    }
    // An unfinished last period gives nothing: 5000 inputs decimated by 11 make 454 outputs.
    EXPECT_EQ(outputs, 5000 / c.decimation);
}

INSTANTIATE_TEST_SUITE_P(Shapes, FirWrap,
                         testing::Values(WrapCase{64, 1}, WrapCase{127, 11}, WrapCase{65, 8},
                                         WrapCase{1023, 1}, WrapCase{1, 1}, WrapCase{256, 3},
                                         WrapCase{127, 11, true}, WrapCase{1023, 1, true},
                                         WrapCase{5, 2, true}),
                         [](const testing::TestParamInfo<WrapCase>& info) {
                             // The suffix keeps names unique, as two shapes appear both with and
                             // without shared taps.
                             return std::to_string(info.param.length) + "taps_decimate" +
                                    std::to_string(info.param.decimation) +
                                    (info.param.shared ? "_shared" : "");
                         });

int sum(const std::vector<int32_t>& v) {
    return std::accumulate(v.begin(), v.end(), 0);
}

TEST(StoredTables, PskMatchedFilterIsTheHannFormula) {
    const std::vector<int32_t> q = coef_to_q15(kPskMatchedFilter, 64);
    for (int i = 0; i < 64; ++i) {
        // The period is 64, not 63, so the peak falls on tap 32: 2 / 128 * 32767 is 511.98,
        // rounded to 512.
        const double x = (1.0 - std::cos(2.0 * std::numbers::pi * i / 64.0)) / 128.0;
        EXPECT_EQ(q[i], static_cast<int>(std::floor(x * 32767.0 + 0.5))) << i;
    }
    EXPECT_EQ(std::vector<int32_t>(q.begin(), q.begin() + 8),
              (std::vector<int32_t>{0, 1, 5, 11, 19, 30, 43, 58}));
    EXPECT_EQ(q[32], 512);
    // Tap 0 has no partner in a table centred on 32, so the mirror check starts at 1.
    for (int i = 1; i < 64; ++i) EXPECT_EQ(q[i], q[64 - i]) << i;
    // The formula sums to 0.5, so this filter passes a constant at about half level.
    EXPECT_EQ(sum(q), 16382);
}

TEST(StoredTables, PskSecondFilter) {
    const std::vector<int32_t> q = coef_to_q15(kPskSecondFilter, 64);
    // 33 values: the unpaired tap 0 up to and including the centre tap 32.
    const std::vector<int32_t> first_half = {20,  27,   45,   72,   102,  130,  148,  152,  135,  96,   33,
                                             -50, -150, -257, -361, -450, -512, -535, -507, -422, -274, -63,
                                             207, 528,  888,  1272, 1659, 2032, 2370, 2655, 2871, 3006, 3051};
    EXPECT_EQ(std::vector<int32_t>(q.begin(), q.begin() + 33), first_half);
    for (int i = 1; i < 64; ++i) EXPECT_EQ(q[i], q[64 - i]) << i;
    EXPECT_EQ(sum(q), 32765);
}

TEST(StoredTables, CwFrontFilter) {
    const std::vector<int32_t> q = coef_to_q15(kCwFrontFilter, 65);
    const std::vector<int32_t> first_half = {-15,  -21,  -33,  -51,  -76,  -107, -144, -185, -230, -275, -316,
                                             -352, -375, -383, -369, -330, -261, -160, -25,  144,  345,  574,
                                             826,  1094, 1368, 1639, 1896, 2130, 2331, 2490, 2600, 2656};
    EXPECT_EQ(std::vector<int32_t>(q.begin(), q.begin() + 32), first_half);
    // Symmetric over 64 taps with the centre between 31 and 32; the 65th entry is a zero outside
    // the symmetry.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(q[i], q[63 - i]) << i;
    EXPECT_EQ(q[64], 0);
    // A unit-gain table may sum to slightly more than 32767, since each tap is rounded on its own.
    EXPECT_EQ(sum(q), 32770);
}

struct LowpassCase {
    double baud;
    std::vector<int32_t> first_taps;
    int32_t peak;
    int32_t tap_sum;
};

class FirLowpass : public testing::TestWithParam<LowpassCase> {};

TEST_P(FirLowpass, RttyBranchTaps) {
    const LowpassCase& c = GetParam();
    // The cutoff is a fraction of the sample rate, here about 0.0034 for 45.45 baud.
    auto f = fir_lowpass(127, 11, 0.6 * c.baud * 0.000125);
    ASSERT_NE(f, nullptr);
    const std::vector<int32_t>& q = f->coef_i;
    ASSERT_EQ(q.size(), 127u);
    EXPECT_EQ(f->coef_q, q);
    EXPECT_EQ(std::vector<int32_t>(q.begin(), q.begin() + 5), c.first_taps);
    EXPECT_EQ(*std::max_element(q.begin(), q.end()), c.peak);
    // The maximum must sit on the centre tap, the point the mirror check below turns around.
    EXPECT_EQ(q[63], c.peak);
    for (int i = 0; i < 127; ++i) EXPECT_EQ(q[i], q[126 - i]) << i;
    EXPECT_EQ(sum(q), c.tap_sum);
}

INSTANTIATE_TEST_SUITE_P(Cutoffs, FirLowpass,
                         testing::Values(LowpassCase{45.45, {29, 30, 31, 32, 34}, 505, 32767},
                                         LowpassCase{50.0, {27, 28, 29, 30, 32}, 510, 32770}),
                         [](const testing::TestParamInfo<LowpassCase>& info) {
                             // Cutting 45.45 to 45 keeps the decimal point out of the test name.
                             return std::to_string(static_cast<int>(info.param.baud)) + "baud";
                         });

TEST(FirLowpassShape, CentreTapsOf45BaudFilter) {
    auto f = fir_lowpass(127, 11, 0.6 * 45.45 * 0.000125);
    ASSERT_NE(f, nullptr);
    // The top is flat after rounding: the neighbours of the centre reach the same 505.
    EXPECT_EQ(f->coef_i[62], 505);
    EXPECT_EQ(f->coef_i[64], 505);
    EXPECT_EQ(fir_lowpass(0, 1, 0.1), nullptr);
    EXPECT_NE(fir_lowpass(1, 1, 0.1), nullptr);  // a single tap has no window span but is still valid
}

}  // namespace
}  // namespace vantorelle
