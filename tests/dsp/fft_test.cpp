// Fixed-point FFT and Hann window: the worked 16-point transforms, agreement of the real-input path,
// tones at the larger sizes, the size limit and the window shape.
#include "dsp/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace vantorelle {
namespace {

// Feeds synthetic tones, noise and constant blocks through the fixed-point transform and window,
// which work in place on 16-bit arrays. A Frame holds the separate real and imaginary parts; tone
// fills it, the transform overwrites it, and expect_quiet_except then checks the bins that should
// hold next to nothing. Results are scaled by the frame length, so a real tone of amplitude 10000
// shows about 5000 in each of two mirrored bins. Because the input is overwritten, tests that need
// it afterwards keep a copy first.
constexpr double kPi = std::numbers::pi;

// Both parts start at zero and have equal length, so an untouched im is already a valid purely
// real input.
struct Frame {
    std::vector<int16_t> re, im;
    explicit Frame(int n) : re(static_cast<size_t>(n)), im(static_cast<size_t>(n)) {}
};

// amplitude × cos or sin of 2π·bin·t/n, truncated toward zero.
Frame tone(int n, int bin, double amplitude, bool sine, bool complex_exp) {
    Frame f(n);
    for (int t = 0; t < n; ++t) {
        const double a = 2.0 * kPi * bin * t / n;
        // The sine flag affects the real part alone. The amplitude must stay within the int16_t
        // range, as the cast does not clamp.
        f.re[t] = static_cast<int16_t>(amplitude * (sine ? std::sin(a) : std::cos(a)));
        f.im[t] = complex_exp ? static_cast<int16_t>(amplitude * std::sin(a)) : 0;
    }
    return f;
}

// Checks both parts of each bin outside the list, so leakage into the real or the imaginary side
// is caught.
void expect_quiet_except(const Frame& f, std::initializer_list<int> bins, int limit) {
    for (size_t k = 0; k < f.re.size(); ++k) {
        bool skip = false;
        for (int b : bins) skip = skip || static_cast<int>(k) == b;
        if (skip) continue;
        EXPECT_LE(std::abs(f.re[k]), limit) << "bin " << k;
        EXPECT_LE(std::abs(f.im[k]), limit) << "bin " << k;
    }
}

TEST(FftQ15, CosineAtBinThree) {
    Frame f = tone(16, 3, 10000, false, false);
    ASSERT_EQ(fft_q15(f.re.data(), f.im.data(), 4), 0);
    // Half of 10000 goes to bin 3 and half to its mirror 16 - 3 = 13. The exact values also pin
    // the rounding of the stages.
    EXPECT_EQ(f.re[3], 4999);
    EXPECT_EQ(f.re[13], 4998);
    EXPECT_LE(std::abs(f.im[3]), 8);  // the table's half-step phase offset and the truncations
    EXPECT_LE(std::abs(f.im[13]), 8);
    expect_quiet_except(f, {3, 13}, 2);
}

TEST(FftQ15, SineAtBinThree) {
    Frame f = tone(16, 3, 10000, true, false);
    ASSERT_EQ(fft_q15(f.re.data(), f.im.data(), 4), 0);
    // A sine is an odd function, so its halves are imaginary with opposite signs: negative at bin
    // 3, positive at 13. A transform turning the other way would swap them.
    EXPECT_NEAR(f.im[3], -5000, 3);
    EXPECT_NEAR(f.im[13], 5000, 3);
    EXPECT_LE(std::abs(f.re[3]), 8);
    EXPECT_LE(std::abs(f.re[13]), 8);
    expect_quiet_except(f, {3, 13}, 4);
}

TEST(FftQ15, ComplexExponentialAtBinTwo) {
    Frame f = tone(16, 2, 10000, false, true);
    ASSERT_EQ(fft_q15(f.re.data(), f.im.data(), 4), 0);
    // A complex exponential turns one way, so the full amplitude lands in bin 2 and the mirror bin
    // 14 must stay quiet.
    EXPECT_EQ(f.re[2], 9999);
    EXPECT_EQ(f.im[2], -10);
    expect_quiet_except(f, {2}, 4);
}

struct ToneCase {
    int log2n;
    int bin;
};

class FftTone : public testing::TestWithParam<ToneCase> {};

// At every size a real tone lands at half amplitude in its two bins; truncation in the later stages
// costs a few units.
TEST_P(FftTone, RealToneAtHalfAmplitude) {
    const ToneCase c = GetParam();
    const int n = 1 << c.log2n;
    Frame f = tone(n, c.bin, 20000, false, false);
    ASSERT_EQ(fft_q15(f.re.data(), f.im.data(), c.log2n), 0);
    // The tolerance grows with the number of stages: 9 units at 8 points, 39 at 8192.
    EXPECT_NEAR(f.re[c.bin], 10000, 3 * c.log2n);
    EXPECT_NEAR(f.re[n - c.bin], 10000, 3 * c.log2n);
    expect_quiet_except(f, {c.bin, n - c.bin}, c.log2n + 2);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FftTone,
                         testing::Values(ToneCase{3, 1}, ToneCase{6, 5}, ToneCase{10, 100},
                                         ToneCase{13, 1234}, ToneCase{13, 4095}),
                         [](const testing::TestParamInfo<ToneCase>& info) {
                             // The bin is part of the name because two cases share the 8192-point
                             // size and test names must be unique.
                             return std::to_string(1 << info.param.log2n) + "_bin" +
                                    std::to_string(info.param.bin);
                         });

class FftReal : public testing::TestWithParam<int> {};

TEST_P(FftReal, BitIdenticalToComplexWithClearedIm) {
    const int log2n = GetParam();
    const int n = 1 << log2n;
    std::mt19937 rng(100 + log2n);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    for (int trial = 0; trial < 4; ++trial) {
        // Fresh frames for each trial, since both calls overwrite their input; complex_path.im
        // keeps its zeros.
        Frame complex_path(n), real_path(n);
        for (int t = 0; t < n; ++t) {
            complex_path.re[t] = static_cast<int16_t>(sample(rng));
            real_path.re[t] = complex_path.re[t];
            real_path.im[t] = static_cast<int16_t>(sample(rng));  // must not be read
        }
        ASSERT_EQ(fft_q15(complex_path.re.data(), complex_path.im.data(), log2n), 0);
        fft_real_q15(real_path.re.data(), real_path.im.data(), log2n);
        ASSERT_EQ(real_path.re, complex_path.re);
        ASSERT_EQ(real_path.im, complex_path.im);
    }
}

// The upper end of Range is excluded, so this covers 1 to 8192 points.
INSTANTIATE_TEST_SUITE_P(Sizes, FftReal, testing::Range(0, 14), [](const testing::TestParamInfo<int>& info) {
    return std::to_string(1 << info.param) + "_points";
});

TEST(FftQ15, RefusesSizesBeyondTheTwiddleTable) {
    // The buffers really hold 16384 points, so the refusal concerns the size and not short arrays.
    Frame f(1 << 14);
    for (size_t t = 0; t < f.re.size(); ++t) {
        f.re[t] = static_cast<int16_t>(t);
        // The index is unsigned, so it becomes an int before the sign is changed.
        f.im[t] = static_cast<int16_t>(-static_cast<int>(t));
    }
    const Frame before = f;
    EXPECT_EQ(fft_q15(f.re.data(), f.im.data(), 14), -1);
    EXPECT_EQ(fft_q15(f.re.data(), f.im.data(), -1), -1);
    fft_real_q15(f.re.data(), f.im.data(), 14);
    EXPECT_EQ(f.re, before.re);
    EXPECT_EQ(f.im, before.im);
}

// The expected values fit a weight of 1/32768 with the product rounded down: 32767 becomes 0,
// while -1 and -32768 both become -1.
TEST(FftWindow, FirstSampleWeightIsOne) {
    const struct {
        int16_t x, windowed;
    } cases[] = {{1000, 0}, {32767, 0}, {0, 0}, {-1, -1}, {-1000, -1}, {-32768, -1}};
    for (const auto& c : cases) {
        std::vector<int16_t> x(1024, c.x);
        fft_window(x.data(), 1024);
        EXPECT_EQ(x[0], c.windowed) << c.x;
        EXPECT_EQ(x[1023], c.windowed) << c.x;
    }
}

class FftWindowShape : public testing::TestWithParam<int> {};

TEST_P(FftWindowShape, SymmetricHannWithUnitMiddleGain) {
    const int n = GetParam();
    std::vector<int16_t> x(static_cast<size_t>(n), 30000);
    fft_window(x.data(), n);
    // With n = 1024 one sample spans 8 table steps, so the offset is 0.0625 sample; with n = 8192
    // it is 0.5.
    const double offset = 0.5 / (8192.0 / n);  // the table's half step, in samples
    for (int i = 0; i < n / 2; ++i) {
        // The mirror must match exactly, which lets the loop compare just the first half with the
        // formula.
        ASSERT_EQ(x[i], x[n - 1 - i]) << i;
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * (i + offset) / n);
        ASSERT_NEAR(x[i], 30000.0 * w, 2.0) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FftWindowShape, testing::Values(2, 16, 1024, 8192),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "_points";
                         });

TEST(FftWindow, RejectsSizesThatAreNotPowersOfTwo) {
    std::vector<int16_t> x(100, 5000);
    fft_window(x.data(), 100);
    EXPECT_EQ(x, std::vector<int16_t>(100, 5000));
}

}  // namespace
}  // namespace vantorelle
