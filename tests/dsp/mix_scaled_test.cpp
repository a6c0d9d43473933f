// The scaling mixers (mix_block_scaled and the two-tone mixer) against mix_down per sample, on every build the processor runs: random and
// full-scale input, steps that wrap, block lengths around the vector widths, and every table step.
#include "dsp/mix_scaled.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "isa_cases.h"

namespace vantorelle {
namespace {

using test::supported_isas;

// Runs the block mixer once on the given build, then replays the same samples through mix_down one
// at a time, so a difference in value, end phase or extent of writing fails. With the default bias
// 0 and shift 0 the products are compared as they are.
void expect_like_mix_down(simd::Isa isa, const std::vector<int16_t>& in, int n, Phase start, Phase step,
                          int32_t bias = 0, int shift = 0) {
    // Both outputs have one element more than the block, preset to -1, which the last two checks
    // expect untouched.
    std::vector<int32_t> s(static_cast<std::size_t>(n) + 1, -1), c(static_cast<std::size_t>(n) + 1, -1);
    const Phase end = mix_block_scaled_at(isa, in.data(), n, start, step, bias, shift, s.data(), c.data());
    // The bias goes in before the arithmetic shift: with 0x3FFF and 15, a product of 16384 gives
    // 32767 >> 15 = 0 and 16385 gives 32768 >> 15 = 1, so an exact half goes down.
    const auto scaled = [&](int32_t x) { return (x + bias) >> shift; };
    // The end phase is taken modulo 2^32, hence the unsigned multiply: 7 samples at step
    // 0x40000000 are seven quarter turns, which leaves 0xC0000000.
    EXPECT_EQ(end, start + static_cast<uint32_t>(n) * step);
    Phase p = start;
    for (int k = 0; k < n; ++k) {
        int32_t want[2];
        mix_down(in[static_cast<std::size_t>(k)], p, want);
        ASSERT_EQ(s[static_cast<std::size_t>(k)], scaled(want[0]))
            << "step " << step << " n " << n << " at " << k;
        ASSERT_EQ(c[static_cast<std::size_t>(k)], scaled(want[1]))
            << "step " << step << " n " << n << " at " << k;
        p += step;
    }
    EXPECT_EQ(s[static_cast<std::size_t>(n)], -1) << "wrote past the block";
    EXPECT_EQ(c[static_cast<std::size_t>(n)], -1) << "wrote past the block";
}

TEST(MixScaled, MatchesMixDownPerSample) {
    std::mt19937 rng(11);
    std::vector<int16_t> in(2003);
    for (auto& v : in) v = static_cast<int16_t>(rng());
    // The extremes come first, so the blocks of up to 33 samples hold nothing else; only the
    // 2003-sample block reaches the random input.
    for (std::size_t k = 0; k < 40; ++k) in[k] = k % 2 ? INT16_MIN : INT16_MAX;
    // Step 0 holds the phase still, 0xFFFFFFFF walks it back by one a sample, and 0x40000000 and
    // 0x7FFFFFFF wrap it within a few samples.
    const Phase steps[] = {0,           1,           phase_step(1500 * 16),     0x40000000u,
                           0x7FFFFFFFu, 0xFFFFFFFFu, static_cast<Phase>(rng()), static_cast<Phase>(rng())};
    for (simd::Isa isa : supported_isas()) {
        SCOPED_TRACE(static_cast<int>(isa));
        for (Phase step : steps)
            for (int n : {0, 1, 7, 8, 9, 15, 16, 17, 33, 2003}) {
                expect_like_mix_down(isa, in, n, rng(), step);
                // A receiver's rounding to Q15, and to Q16.
                expect_like_mix_down(isa, in, n, rng(), step, 0x3FFF, 15);
                expect_like_mix_down(isa, in, n, rng(), step, 0x7FFF, 16);
            }
    }
}

// A step of 2^22 visits every table step in turn; the start phase sets the weight, from 0 to its top.
TEST(MixScaled, EveryTableStepAndWeightAtFullScale) {
    // 1024 steps of 2^22 make exactly one turn. The step has no bits below bit 22, so the low part
    // of the start phase stays the same for the whole block.
    const std::vector<int16_t> in(1024, INT16_MIN);
    for (simd::Isa isa : supported_isas())
        for (Phase weight : {0u, 1u, 0x1FFFFFu, 0x3FFF80u, 0x3FFFFFu})
            expect_like_mix_down(isa, in, 1024, weight, 1u << 22);
}

// Two tones side by side, each shifted as the receivers shift them, against mix_down of each.
TEST(MixScaled, PairInterleavedMatchesMixDownOfEachTone) {
    std::mt19937 rng(12);
    std::vector<int16_t> in(517);
    for (auto& v : in) v = static_cast<int16_t>(rng());
    for (std::size_t k = 0; k < 24; ++k) in[k] = k % 3 ? INT16_MIN : INT16_MAX;
    const std::pair<Phase, Phase> steps[] = {{phase_step(1585 * 16), phase_step(1415 * 16)},
                                             {0, 0xFFFFFFFFu},
                                             {1u << 22, 0x40000000u},
                                             {static_cast<Phase>(rng()), static_cast<Phase>(rng())}};
    for (simd::Isa isa : supported_isas())
        for (const auto& [step_a, step_b] : steps)
            for (int shift : {0, 15})
                for (int n : {0, 1, 7, 8, 9, 16, 23, 517}) {
                    // The mixer advances a and b itself, so the starts are kept apart for the
                    // end-phase checks and for working out the phase of sample k.
                    const Phase start_a = rng(), start_b = rng();
                    Phase a = start_a, b = start_b;
                    // Four lanes a sample: sine and cosine of tone a, then sine and cosine of tone
                    // b. One guard element follows them.
                    std::vector<int32_t> out(4 * static_cast<std::size_t>(n) + 1, -1);
                    mix_pair_interleaved_at(isa, in.data(), n, a, step_a, b, step_b, shift, out.data());
                    EXPECT_EQ(a, start_a + static_cast<uint32_t>(n) * step_a);
                    EXPECT_EQ(b, start_b + static_cast<uint32_t>(n) * step_b);
                    for (int k = 0; k < n; ++k) {
                        int32_t wa[2];
                        int32_t wb[2];
                        mix_down(in[static_cast<std::size_t>(k)], start_a + static_cast<uint32_t>(k) * step_a,
                                 wa);
                        mix_down(in[static_cast<std::size_t>(k)], start_b + static_cast<uint32_t>(k) * step_b,
                                 wb);
                        // No bias is added here, so the shift rounds toward minus infinity: at
                        // shift 15 a product of -1 stays -1.
                        const int32_t want[4] = {wa[0] >> shift, wa[1] >> shift, wb[0] >> shift,
                                                 wb[1] >> shift};
                        for (int j = 0; j < 4; ++j)
                            ASSERT_EQ(out[4 * static_cast<std::size_t>(k) + static_cast<std::size_t>(j)],
                                      want[j])
                                << "isa " << static_cast<int>(isa) << " n " << n << " at " << k << " lane "
                                << j;
                    }
                    EXPECT_EQ(out[4 * static_cast<std::size_t>(n)], -1) << "wrote past the block";
                }
}

}  // namespace
}  // namespace vantorelle
