// The receivers' block forms against the per-sample loops they replace: the scaled mixer, the sliding
// tone bank and the mixer-and-filter front end give the same bits on random data and at the extremes,
// on every instruction set this processor runs, retuning between outputs included.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dsp/dft_slide.h"
#include "dsp/fir.h"
#include "dsp/fir16.h"
#include "dsp/mix_fir.h"
#include "dsp/simd.h"
#include "dsp/sine.h"
#include "isa_cases.h"

namespace vantorelle {
namespace {

using test::isa_name;
using test::supported_isas;

// Random samples with up to 40 alternating extremes at the front, INT16_MAX on the even indices.
// The k < n test keeps a request for fewer than 40 samples inside the vector.
std::vector<int16_t> test_input(std::mt19937& rng, std::size_t n) {
    std::vector<int16_t> in(n);
    for (auto& v : in) v = static_cast<int16_t>(rng());
    for (std::size_t k = 0; k < 40 && k < n; ++k) in[k] = k % 2 ? INT16_MIN : INT16_MAX;
    return in;
}

// Two stages: the 32-bit mixer is checked against mix_down, then the 16-bit form is checked
// against those 32-bit results, so a failure in the second stage alone points at the narrow form.
TEST(ReceiverFront, ScaledMixMatchesMixDownPerSample) {
    std::mt19937 rng(11);
    const std::vector<int16_t> in = test_input(rng, 2003);
    // The round is added to the product first and the shift taken after, so {0, 16} rounds toward
    // minus infinity while {0x3FFF, 15} rounds to nearest, with exact halves going down.
    struct Scale {
        int32_t round;
        int shift;
    };
    // As the receivers take the products (CW, MFSK), none at all, and the largest shift.
    const Scale scales[] = {{0, 16}, {0x3FFF, 15}, {0, 0}, {0, 31}};
    const Phase steps[] = {0, 1, phase_step(1000 * 16), 0xFFFFFFFFu, static_cast<Phase>(rng())};
    for (simd::Isa isa : supported_isas()) {
        SCOPED_TRACE(isa_name(isa));
        for (const Scale& sc : scales)
            for (Phase step : steps)
                for (int n : {0, 1, 7, 8, 9, 17, 2003}) {
                    const Phase start = rng();
                    // c is a copy of s, so both start as n + 1 elements of -1, the last one being
                    // the guard.
                    std::vector<int32_t> s(static_cast<std::size_t>(n) + 1, -1), c(s);
                    const Phase end = mix_block_scaled_at(isa, in.data(), n, start, step, sc.round, sc.shift,
                                                          s.data(), c.data());
                    // Holds modulo 2^32. Step 0xFFFFFFFF over 2003 samples ends 2003 below the
                    // start, the same as subtracting one a sample.
                    EXPECT_EQ(end, start + static_cast<uint32_t>(n) * step);
                    Phase p = start;
                    for (int k = 0; k < n; ++k) {
                        int32_t want[2];
                        mix_down(in[static_cast<std::size_t>(k)], p, want);
                        ASSERT_EQ(s[static_cast<std::size_t>(k)], (want[0] + sc.round) >> sc.shift)
                            << "shift " << sc.shift << " step " << step << " n " << n << " at " << k;
                        ASSERT_EQ(c[static_cast<std::size_t>(k)], (want[1] + sc.round) >> sc.shift)
                            << "shift " << sc.shift << " step " << step << " n " << n << " at " << k;
                        p += step;
                    }
                    EXPECT_EQ(s[static_cast<std::size_t>(n)], -1) << "wrote past the block";
                    if (sc.shift < 15) continue;  // the 16-bit form is for products that fit
                    // The largest magnitude is 32768 * 32765, just under 2^30; shifted by 15 it is
                    // 32765, which fits int16_t. At shift 0 it would not, which is why those
                    // scales have already been skipped.
                    std::vector<int16_t> s16(static_cast<std::size_t>(n) + 1, -1), c16(s16);
                    // The same start and step as the 32-bit call, so the returned phase must be
                    // the same too.
                    EXPECT_EQ(mix_block_scaled16_at(isa, in.data(), n, start, step, sc.round, sc.shift,
                                                    s16.data(), c16.data()),
                              end);
                    for (int k = 0; k < n; ++k) {
                        ASSERT_EQ(s16[static_cast<std::size_t>(k)], s[static_cast<std::size_t>(k)]) << k;
                        ASSERT_EQ(c16[static_cast<std::size_t>(k)], c[static_cast<std::size_t>(k)]) << k;
                    }
                    EXPECT_EQ(s16[static_cast<std::size_t>(n)], -1) << "wrote past the block";
                }
    }
}

// The 16-bit pair sums against the plain loop, the wrap of two full-scale products in one pair included.
TEST(ReceiverFront, Fir16PairMatchesThePlainLoop) {
    // Each pairing of a sample fill with a tap fill goes through the kernel and the plain loop.
    // The lengths are 0 and whole multiples of 16.
    std::mt19937 rng(14);
    // The generator gets the random engine and the element's index, so a fill can be random,
    // constant or a pattern in k.
    struct Fill {
        const char* name;
        int16_t (*value)(std::mt19937&, int);
    };
    // INT16_MIN by INT16_MIN is 2^30, so two such products make 2^31, one more than an int32_t
    // holds. The alternating fill puts products of both signs and of different size next to each
    // other.
    const Fill fills[] = {
        {"random", [](std::mt19937& r, int) { return static_cast<int16_t>(r()); }},
        {"INT16_MIN", [](std::mt19937&, int) { return int16_t{INT16_MIN}; }},
        {"extremes alternating",
         [](std::mt19937&, int k) { return k % 2 ? int16_t{INT16_MIN} : int16_t{INT16_MAX}; }},
    };
    for (simd::Isa isa : supported_isas()) {
        SCOPED_TRACE(isa_name(isa));
        const Fir16PairFn pair = fir16_pair_fn_at(isa);
        for (const Fill& x : fills)
            for (const Fill& c : fills)
                for (int n : {0, 16, 32, 128, 1024}) {
                    std::vector<int16_t> xi(static_cast<std::size_t>(n)), xq(xi), taps(xi);
                    for (int k = 0; k < n; ++k) {
                        xi[static_cast<std::size_t>(k)] = x.value(rng, k);
                        // The index is one ahead of xi's, so with alternating extremes the two
                        // branches hold opposite values at each tap. Their sums then differ, and
                        // outputs written in the wrong order would show.
                        xq[static_cast<std::size_t>(k)] = x.value(rng, k + 1);
                        taps[static_cast<std::size_t>(k)] = c.value(rng, k);
                    }
                    int32_t got[2], want[2];
                    pair(xi.data(), xq.data(), taps.data(), n, got);
                    fir16_pair_plain(xi.data(), xq.data(), taps.data(), n, want);
                    EXPECT_EQ(got[0], want[0]) << x.name << " by " << c.name << ", n " << n;
                    EXPECT_EQ(got[1], want[1]) << x.name << " by " << c.name << ", n " << n;
                }
    }
}

// A filter and its 16-bit copy on the same inputs, long enough for both to rewind their histories.
TEST(ReceiverFront, Fir16GivesTheFilterOutputs) {
    // Both filters take the same pair of inputs at each step and must agree on whether an output
    // is due as well as on its value. The tap counts sit on both sides of 16 and run up to 1023,
    // so lengths that are not a multiple of 16 are covered.
    std::mt19937 rng(15);
    for (int taps : {1, 15, 16, 17, 65, 127, 256, 1023})
        for (int decimation : {1, 8}) {
            SCOPED_TRACE("taps " + std::to_string(taps) + " decimation " + std::to_string(decimation));
            auto f = fir_lowpass(taps, decimation, 0.07);
            ASSERT_TRUE(f);
            // The copy is taken before f has run, so the two start from the same point and stay in
            // step from the first input.
            auto g = fir16_from(*f);
            ASSERT_TRUE(g);
            for (int k = 0; k < 5000; ++k) {
                // The first 60 of each 700 inputs are loud. Filters of up to 17 taps see histories
                // wholly at full scale; the longer ones see a mix of loud and random samples.
                const bool loud = k % 700 < 60;  // stretches at full scale between random ones
                const int32_t a = loud ? (k % 2 ? INT16_MIN : INT16_MAX) : static_cast<int16_t>(rng());
                const int32_t b = loud ? INT16_MIN : static_cast<int16_t>(rng());
                // Both pairs are cleared on each input, and they are compared only when the
                // filters report an output. With decimation 8 most inputs report none.
                int32_t want[2] = {0, 0}, got[2] = {0, 0};
                const int ready = fir_run(*f, a, b, want);
                ASSERT_EQ(fir16_run(*g, a, b, got), ready) << k;
                if (!ready) continue;
                ASSERT_EQ(got[0], want[0]) << k;
                ASSERT_EQ(got[1], want[1]) << k;
            }
        }
    // The second set of taps is null, so the two branches do not share one set. fir16_from must
    // turn such a filter down with a null result and not build a copy.
    auto one_branch = fir_create(4, 1, std::array<float, 4>{0.5f, 0.5f, 0, 0}.data(), nullptr);
    ASSERT_TRUE(one_branch);
    EXPECT_EQ(fir16_from(*one_branch), nullptr) << "the taps are not shared";
}

// Many steps of a bank, the sums left to wrap, each build against the plain loop on a copy.
TEST(ReceiverFront, DftSlideMatchesThePlainLoop) {
    // The bank is stepped in place and each step starts from the result of the last, so the kernel
    // and the plain loop keep separate state and are compared after each step. An error is caught
    // at the step where it arises, before it spreads.
    std::mt19937 rng(12);
    // coef is called with a bin index to fill the two coefficient arrays, diff with a step number
    // to make the two inputs of that step.
    struct Case {
        const char* name;
        int32_t (*coef)(std::mt19937&, int);
        uint32_t (*diff)(std::mt19937&, int);
    };
    const Case cases[] = {
        {"Q15 taps, 15-bit differences",
         [](std::mt19937& r, int) { return static_cast<int32_t>(r() % 65535) - 32767; },
         [](std::mt19937& r, int) {
             // The remainder runs from 0 to 65534, so the result lies in -32767..32767 and leaves
             // out -32768. It is made as a signed number first; the cast then keeps its two's
             // complement bits for the wrapping arithmetic.
             return static_cast<uint32_t>(static_cast<int32_t>(r() % 65535) - 32767);
         }},
        {"random 32-bit", [](std::mt19937& r, int) { return static_cast<int32_t>(r()); },
         [](std::mt19937& r, int) { return static_cast<uint32_t>(r()); }},
        {"extremes", [](std::mt19937&, int k) { return k % 3 ? INT32_MIN : INT32_MAX; },
         [](std::mt19937&, int k) { return k % 2 ? 0x80000000u : 0x7FFFFFFFu; }},
    };
    for (simd::Isa isa : supported_isas()) {
        SCOPED_TRACE(isa_name(isa));
        // The bin counts are multiples of 4, the int32 lanes of a 128-bit register. 12 and 20
        // leave four bins over after whole 256-bit registers, and 20 does so after a 512-bit one
        // as well.
        for (const Case& c : cases)
            for (int bins : {4, 8, 12, 16, 20, 32}) {
                SCOPED_TRACE(std::string(c.name) + ", bins " + std::to_string(bins));
                std::vector<int32_t> cr(static_cast<std::size_t>(bins)), ci(cr.size());
                for (int t = 0; t < bins; ++t) {
                    cr[static_cast<std::size_t>(t)] = c.coef(rng, t);
                    // Taken one index further on, so under the extremes fill the real and
                    // imaginary coefficients differ in some bins.
                    ci[static_cast<std::size_t>(t)] = c.coef(rng, t + 1);
                }
                // One element more than the bank holds, so that index bins is a guard: 7 in re and
                // im, 0 in e. The reference copies are made before the first step.
                std::vector<uint32_t> re(cr.size() + 1, 7), im(re), e(re.size(), 0);
                std::vector<uint32_t> want_re(re), want_im(im), want_e(e);
                for (int step = 0; step < 200; ++step) {
                    const uint32_t dr = c.diff(rng, step), di = c.diff(rng, step + 1);
                    const uint32_t got =
                        dft_slide_at(isa, re.data(), im.data(), e.data(), cr.data(), ci.data(), bins, dr, di);
                    const uint32_t want = dft_slide_plain(want_re.data(), want_im.data(), want_e.data(),
                                                          cr.data(), ci.data(), bins, dr, di);
                    // Comparing whole vectors takes in the guard elements, which the plain loop's
                    // copies hold as well.
                    ASSERT_EQ(got, want) << "step " << step;
                    ASSERT_EQ(re, want_re) << "step " << step;
                    ASSERT_EQ(im, want_im) << "step " << step;
                    ASSERT_EQ(e, want_e) << "step " << step;
                }
                EXPECT_EQ(re.back(), 7u) << "wrote past the bank";
            }
    }
}

// The front end over blocks of every awkward size against the per-sample loop: outputs, their order,
// the filter state and the phase, with a retune after some outputs (acting from the next sample).
TEST(ReceiverFront, MixFirBlockMatchesThePerSampleLoop) {
    // Three runs over the same input: the plain loop on a, the block form on b and the block form
    // on the 16-bit copy c. Each has its own phase, frequency and output list, so a run that goes
    // wrong cannot hide behind another's state.
    std::mt19937 rng(13);
    const std::vector<int16_t> in = test_input(rng, 9000);
    struct Setup {
        int taps, decimation;
        int32_t round;
        int shift;
    };
    // {5, 1} gives outputs far more often than the others, and so retunes most; {1023, 3} has a
    // history much longer than the smaller blocks.
    const Setup setups[] = {{65, 8, 0, 16}, {127, 16, 0x3FFF, 15}, {5, 1, 0, 16}, {1023, 3, 0, 16}};
    // Block 1 feeds single samples, 7 is shorter than the spacing of outputs at decimation 8 or
    // 16, and 9000 takes the whole input in one call.
    for (const Setup& su : setups)
        for (int block : {1, 7, 64, 2000, 9000}) {
            SCOPED_TRACE("taps " + std::to_string(su.taps) + " decimation " + std::to_string(su.decimation) +
                         " block " + std::to_string(block));
            // Built twice with the same arguments, since running a filter changes its state. c is
            // derived from b before b takes a sample.
            auto a = fir_lowpass(su.taps, su.decimation, 0.05);
            auto b = fir_lowpass(su.taps, su.decimation, 0.05);
            ASSERT_TRUE(a && b);
            auto c = fir16_from(*b);
            ASSERT_TRUE(c);
            // Each side retunes after every seventh output, by an amount drawn from its own count.
            struct Side {
                // In sixteenths of a hertz, so 1000 Hz, as phase_step takes it.
                int32_t freq = 1000 * 16;
                int outputs = 0;
                std::vector<int32_t> seen;
            } pa, pb, pc;
            // Makes an output callback that records the pair and may change the frequency. It
            // holds the Side by reference, so the Side must outlive the call it is passed to.
            const auto output_of = [](Side& side) {
                return [&side](const int32_t out[2]) {
                    side.seen.push_back(out[0]);
                    side.seen.push_back(out[1]);
                    // The change is -37, 0 or 37 by the count modulo 3: output 7 leaves 16000
                    // alone, output 14 makes it 16037 and output 21 brings it back to 16000. The
                    // frequency therefore stays close to its start.
                    if (++side.outputs % 7 == 0) side.freq += (side.outputs % 3 - 1) * 37;
                };
            };
            Phase ph_a = 0x12345678u, ph_b = ph_a, ph_c = ph_a;
            for (std::size_t at = 0; at < in.size(); at += static_cast<std::size_t>(block)) {
                // The last block is cut to what is left: blocks of 7 reach 8995 and leave 5.
                const int n =
                    static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), in.size() - at));
                // The step is passed as a callable, not a number, because the output callback can
                // change pa.freq in the middle of a block and the new value has to be picked up
                // there.
                ph_a = mix_fir_plain(
                    *a, in.data() + at, n, ph_a, su.round, su.shift, [&] { return phase_step(pa.freq); },
                    output_of(pa));
                ph_b = mix_fir_block(
                    *b, in.data() + at, n, ph_b, su.round, su.shift, [&] { return phase_step(pb.freq); },
                    output_of(pb));
                ph_c = mix_fir_block(
                    *c, in.data() + at, n, ph_c, su.round, su.shift, [&] { return phase_step(pc.freq); },
                    output_of(pc));
                // Checked after each block, so a retune applied one sample early or late is caught
                // near where it happens.
                ASSERT_EQ(ph_a, ph_b) << "at " << at;
                ASSERT_EQ(ph_a, ph_c) << "16-bit, at " << at;
            }
            EXPECT_EQ(pa.seen, pc.seen) << "16-bit";
            EXPECT_EQ(pa.freq, pc.freq) << "16-bit";
            // Two empty lists would also compare equal; this makes sure that outputs were really
            // produced.
            EXPECT_GT(pa.outputs, 0);
            EXPECT_EQ(pa.seen, pb.seen);
            EXPECT_EQ(pa.freq, pb.freq);
            // Equal outputs do not prove equal state. The position, the decimation count and both
            // histories must match too, or the next call could part ways.
            EXPECT_EQ(a->pointer, b->pointer);
            EXPECT_EQ(a->counter, b->counter);
            EXPECT_EQ(a->buf_i, b->buf_i);
            EXPECT_EQ(a->buf_q, b->buf_q);
        }
}

}  // namespace
}  // namespace vantorelle
