// The vector builds against the plain loops they replace: the FIR multiply-accumulate, the sine reader
// and the block mixer give the same bits on random data and at the extremes, on every instruction set
// this processor runs, wrap-around of the 32-bit sums included.
#include "dsp/simd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dsp/fft.h"
#include "dsp/fir.h"
#include "dsp/intmath.h"
#include "dsp/sine.h"
#include "isa_cases.h"

namespace vantorelle {
namespace {

using test::isa_name;
using test::supported_isas;

// The 128-bit build is expected to run wherever these tests do, and the build picked as widest
// must itself count as supported.
TEST(VectorKernels, WidestIsOneThatRuns) {
    EXPECT_TRUE(simd::isa_supported(simd::Isa::k128));
    EXPECT_TRUE(simd::isa_supported(simd::widest_isa()));
}

// Histories and taps as the filters hold them (int32 lanes), filled by each generator.
struct Fill {
    const char* name;
    // k is the element's index, which lets a fill be a pattern and not only a constant or a random
    // draw.
    int32_t (*value)(std::mt19937&, int k);
};

// Full-scale values make the sums wrap: INT16_MIN squared is 2^30, so two such products already
// reach 2^31. The INT32 fills go further, as single products no longer fit 32 bits.
const Fill kFills[] = {
    {"random int32", [](std::mt19937& r, int) { return static_cast<int32_t>(r()); }},
    {"random int16", [](std::mt19937& r, int) { return static_cast<int32_t>(static_cast<int16_t>(r())); }},
    {"INT16_MIN", [](std::mt19937&, int) { return int32_t{INT16_MIN}; }},
    {"INT16_MAX", [](std::mt19937&, int) { return int32_t{INT16_MAX}; }},
    {"INT16 extremes alternating",
     [](std::mt19937&, int k) { return k % 2 ? int32_t{INT16_MIN} : int32_t{INT16_MAX}; }},
    {"INT32_MIN", [](std::mt19937&, int) { return std::numeric_limits<int32_t>::min(); }},
    {"INT32 extremes by threes",
     [](std::mt19937&, int k) {
         // The minimum falls on indices 0, 3, 6 and so on. A period of three does not divide 4, 8
         // or 16 lanes, so successive registers hold different patterns and a misplaced lane
         // changes the sum.
         return k % 3 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
     }},
};

TEST(VectorKernels, FirMacMatchesThePlainLoop) {
    // Three entry points are held to fir_mac_plain: the kernel of a chosen build, the fir_mac call
    // that names no build, and the pair kernel, which runs two histories over one set of taps.
    std::mt19937 rng(2024);
    std::vector<int> lengths;
    // 0 to 70 covers each possible remainder for registers of 4, 8 and 16 int32 lanes, with up to
    // four full 512-bit registers before it.
    for (int n = 0; n <= 70; ++n) lengths.push_back(n);
    // Longer runs on and just below round sizes: 1023 is 63 registers of 16 lanes and 15 elements
    // over.
    for (int n : {127, 128, 255, 511, 1000, 1023}) lengths.push_back(n);
    for (simd::Isa isa : supported_isas()) {
        SCOPED_TRACE(isa_name(isa));
        for (const Fill& samples_fill : kFills)
            for (const Fill& coefs_fill : kFills) {
                SCOPED_TRACE(std::string(samples_fill.name) + " x " + coefs_fill.name);
                // One element of slack in front: the vector loads must not rely on alignment.
                std::vector<int32_t> x(1025), c(1025);
                // The longest run reads indices 1 to 1023, which 1025 elements cover with one to
                // spare at each end.
                for (int k = 0; k < 1025; ++k) {
                    x[static_cast<std::size_t>(k)] = samples_fill.value(rng, k);
                    c[static_cast<std::size_t>(k)] = coefs_fill.value(rng, k);
                }
                // The whole vector is reversed, slack included, so y[1] is x[1023].
                const std::vector<int32_t> y(x.rbegin(), x.rend());
                for (int n : lengths) {
                    const int32_t plain = fir_mac_plain(x.data() + 1, c.data() + 1, n);
                    ASSERT_EQ(fir_mac_vector_at(isa, x.data() + 1, c.data() + 1, n), plain) << n;
                    ASSERT_EQ(fir_mac(x.data() + 1, c.data() + 1, n), plain) << n;
                    // The pair over the same taps: the history and its reverse as the two branches.
                    int32_t pair[2];
                    fir_mac_pair_at(isa, x.data() + 1, y.data() + 1, c.data() + 1, n, pair);
                    ASSERT_EQ(pair[0], plain) << n;
                    // The second branch has its own reference. With the random fills the two sums
                    // differ, so swapped outputs would fail.
                    ASSERT_EQ(pair[1], fir_mac_plain(y.data() + 1, c.data() + 1, n)) << n;
                }
            }
    }
}

TEST(VectorKernels, FirBlockIsOneMacPerOutput) {
    // Output j must be one MAC starting 3 * j samples in. The last, j = 19, reads x[57] to x[183],
    // well inside the 2000 samples.
    std::mt19937 rng(7);
    std::vector<int32_t> x(2000), c(127);
    for (auto& v : x) v = static_cast<int16_t>(rng());
    for (auto& v : c) v = static_cast<int16_t>(rng());
    std::vector<int32_t> out(20, 0);
    fir_block(x.data(), 3, c.data(), 127, out.data(), 20);
    for (int j = 0; j < 20; ++j)
        EXPECT_EQ(out[static_cast<std::size_t>(j)], fir_mac_plain(x.data() + 3 * j, c.data(), 127)) << j;
}

// The reader depends on the phase only through its table step and weight: every pair of them, with the
// cosine's quarter turn, is the whole of its domain.
TEST(VectorKernels, SineReaderMatchesTheFoldedTableEverywhere) {
    // 1024 steps by 16385 weights is about 16.8 million phases, one for each pair of step and
    // weight in place of all 2^32.
    for (uint32_t step = 0; step < 1024; ++step)
        for (uint32_t weight = 0; weight <= 16384; ++weight) {
            // Picks one phase for the pair. Weight 1 gives 129 and weight 16384 gives 4194177,
            // still below 2^22, so the OR leaves the step bits alone. Weight 0 is set apart
            // because the formula would go negative.
            const Phase p = (step << 22) | (weight == 0 ? 0 : weight * 256 - 127);
            // The coverage rests on this: if the chosen phase did not have the intended weight,
            // some pairs would be tested twice and others missed.
            ASSERT_EQ(sine_weight(p), static_cast<int32_t>(weight));
            ASSERT_EQ(sine_interp(p), sine_interp_plain(p)) << p;
            ASSERT_EQ(sine_q15(p), sine_q15_plain(p)) << p;
            int32_t mixed[2];
            // The first output is the sine product and the second the cosine, which is the sine
            // read a quarter turn ahead. That addition wraps for phases in the last quadrant.
            mix_down(INT16_MIN, p, mixed);
            ASSERT_EQ(mixed[0], INT16_MIN * sine_q15_plain(p)) << p;
            ASSERT_EQ(mixed[1], INT16_MIN * sine_q15_plain(p + (1u << 30))) << p;
        }
}

TEST(VectorKernels, MixBlockMatchesMixDownPerSample) {
    // Same scheme as the scaled mixer's tests, but the products come out whole, with no bias or
    // shift.
    std::mt19937 rng(5);
    std::vector<int16_t> in(2003);
    for (auto& v : in) v = static_cast<int16_t>(rng());
    // A block of one sample is INT16_MIN alone. The alternation set from index 2 starts with
    // INT16_MAX, so samples 1 and 2 are equal.
    in[0] = INT16_MIN;
    in[1] = INT16_MAX;
    for (std::size_t k = 2; k < 40; ++k) in[k] = k % 2 ? INT16_MIN : INT16_MAX;
    // The steps include a standstill, a step back by one and jumps of a quarter and nearly half a
    // turn, so the phase wraps both rarely and often.
    const Phase steps[] = {0,           1,           phase_step(1500 * 16),     0x40000000u,
                           0x7FFFFFFFu, 0xFFFFFFFFu, static_cast<Phase>(rng()), static_cast<Phase>(rng())};
    for (simd::Isa isa : supported_isas()) {
        SCOPED_TRACE(isa_name(isa));
        for (Phase step : steps)
            for (int n : {0, 1, 7, 8, 9, 16, 2000, 2003}) {
                const Phase start = rng();
                std::vector<int32_t> s(static_cast<std::size_t>(n) + 1, -1),
                    c(static_cast<std::size_t>(n) + 1, -1);
                const Phase end = mix_block_at(isa, in.data(), n, start, step, s.data(), c.data());
                EXPECT_EQ(end, start + static_cast<uint32_t>(n) * step);
                Phase p = start;
                for (int k = 0; k < n; ++k) {
                    int32_t want[2];
                    mix_down(in[static_cast<std::size_t>(k)], p, want);
                    ASSERT_EQ(s[static_cast<std::size_t>(k)], want[0])
                        << "step " << step << " n " << n << " at " << k;
                    ASSERT_EQ(c[static_cast<std::size_t>(k)], want[1])
                        << "step " << step << " n " << n << " at " << k;
                    p += step;
                }
                EXPECT_EQ(s[static_cast<std::size_t>(n)], -1) << "wrote past the block";
            }
    }
}

// Every size, on random input and on inputs at full scale where the 16-bit cuts wrap.
TEST(VectorKernels, FftStagesMatchThePlainStages) {
    std::mt19937 rng(13);
    const std::vector<std::pair<const char*, int16_t (*)(std::mt19937&, int)>> inputs = {
        {"random", [](std::mt19937& r, int) { return static_cast<int16_t>(r()); }},
        {"INT16_MIN", [](std::mt19937&, int) { return int16_t{INT16_MIN}; }},
        {"extremes alternating",
         [](std::mt19937&, int k) { return k % 2 ? int16_t{INT16_MIN} : int16_t{INT16_MAX}; }},
    };
    // From a single point, where there is nothing to combine, up to 8192 points.
    for (int log2n = 0; log2n <= 13; ++log2n) {
        const std::size_t n = std::size_t{1} << log2n;
        for (const auto& [name, value] : inputs) {
            SCOPED_TRACE(std::string(name) + " at 2^" + std::to_string(log2n));
            std::vector<int16_t> re(n), im(n);
            for (std::size_t k = 0; k < n; ++k) {
                re[k] = value(rng, static_cast<int>(k));
                // One index ahead of the real part, so with alternating extremes each point has
                // one part at INT16_MAX and the other at INT16_MIN.
                im[k] = value(rng, static_cast<int>(k) + 1);
            }
            std::vector<int16_t> want_re = re, want_im = im;
            // The transform works in place and returns 0 on success, so the reference runs on
            // copies and re and im stay as the input for the builds below.
            ASSERT_EQ(fft_q15_plain(want_re.data(), want_im.data(), log2n), 0);
            for (simd::Isa isa : supported_isas()) {
                // Fresh copies for each build; otherwise the second would transform the output of
                // the first.
                std::vector<int16_t> got_re = re, got_im = im;
                ASSERT_EQ(fft_q15_at(isa, got_re.data(), got_im.data(), log2n), 0);
                ASSERT_EQ(got_re, want_re) << isa_name(isa);
                ASSERT_EQ(got_im, want_im) << isa_name(isa);
            }
            // The real-input transform starts from re alone, with the other buffer at zero, and
            // both buffers are compared afterwards. It is called without naming a build, so once
            // for each input is enough.
            std::vector<int16_t> real_want = re, real_got = re, im_want(n), im_got(n);
            fft_real_q15_plain(real_want.data(), im_want.data(), log2n);
            fft_real_q15(real_got.data(), im_got.data(), log2n);
            ASSERT_EQ(real_got, real_want);
            ASSERT_EQ(im_got, im_want);
        }
    }
}

TEST(VectorKernels, PeakMagnitudeMatchesThePlainLoop) {
    std::mt19937 rng(11);
    std::vector<int16_t> quiet(2001), loud(2001), lowest(2001, 0);
    // The remainder is 0 to 2000, which puts the samples in -1000..1000.
    for (auto& v : quiet) v = static_cast<int16_t>(static_cast<int>(rng() % 2001) - 1000);
    for (auto& v : loud) v = static_cast<int16_t>(rng());
    // At index 1000 it lies just outside blocks of 999 and 1000 samples, whose peak is 0, and is
    // the last sample of the 1001 block.
    lowest[1000] = INT16_MIN;  // its magnitude, 32768, does not fit 16 bits
    for (simd::Isa isa : supported_isas()) {
        SCOPED_TRACE(isa_name(isa));
        for (const auto* block : {&quiet, &loud, &lowest})
            for (int n : {0, 1, 7, 8, 9, 15, 16, 17, 999, 1000, 1001, 2001}) {
                const int32_t plain = peak_magnitude_plain(block->data(), n);
                ASSERT_EQ(peak_magnitude_at(isa, block->data(), n), plain) << n;
                ASSERT_EQ(peak_magnitude(block->data(), n), plain) << n;
            }
    }
    // A fixed number as well as the comparison, so that the plain loop and the kernels cannot
    // agree on a wrapped -32768 or a clipped 32767.
    EXPECT_EQ(peak_magnitude(lowest.data(), 2001), 32768);
}

}  // namespace
}  // namespace vantorelle
