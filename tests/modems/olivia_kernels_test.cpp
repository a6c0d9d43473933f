// The Olivia family's fast loops against the plain loops they replace: the same bits on random data and
// at the extremes of what each is fed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "dsp/simd.h"
#include "dsp/window_q15.h"
#include "modems/olivia.h"
#include "modems/olivia_block.h"
#include "modems/olivia_soft.h"
#include "modems/olivia_walsh.h"

namespace vantorelle {
namespace {

// Every kernel here must equal simple reference code exactly, with no tolerance. The tests draw
// inputs from generators with fixed seeds and add hand-made extremes. Where a kernel has
// instruction-set variants, the test runs each one that supported_isas reports. The references are
// a matrix product over the decoder's Walsh table, plain_peak below, and the plain functions that
// come with the window and soft-bit kernels.
constexpr int32_t kChipLimit = 1 << 20;

// Chip sets: random, both extremes, alternating extremes, one lone chip.
std::vector<std::vector<int32_t>> chip_sets(int32_t s, std::mt19937& rng) {
    // With at most 64 chips of size 2^20, a correlation stays within 2^26, so it fits an int32_t
    // with room to spare.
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
    // The signs run −, +, +, −, +, +: a period of three, which does not line up with the
    // transform's power-of-two strides.
    for (int32_t i = 0; i < s; ++i)
        alternating[static_cast<std::size_t>(i)] = i % 3 ? kChipLimit : -kChipLimit;
    sets.push_back(alternating);
    std::vector<int32_t> lone(static_cast<std::size_t>(s), 0);
    // With only the last chip set, each output depends on a single matrix column, so a wrong sign
    // on one path through the transform cannot cancel out.
    lone[static_cast<std::size_t>(s - 1)] = -kChipLimit;
    sets.push_back(lone);
    return sets;
}

TEST(OliviaKernels, WalshTransformMatchesTheMatrixLoop) {
    std::mt19937 rng(77);
    for (const int32_t submode : {33010, 33012, 33016}) {  // S = 16, 32 and 64
        OliviaParams p;
        ASSERT_TRUE(olivia_params(kModeOlivia, submode, p));
        OliviaBlockDecoder d;
        olivia_block_init(d, p);
        const int32_t s = p.symbols;
        for (const std::vector<int32_t>& chips : chip_sets(s, rng)) {
            std::vector<int32_t> corr(static_cast<std::size_t>(s));
            olivia_walsh_correlate(chips.data(), corr.data(), s);
            for (int32_t k = 0; k < s; ++k) {
                // Accumulated in 64 bits so the additions cannot wrap. The table is row-major, and
                // corr[k] must belong to row k: the right values in another order fail.
                int64_t sum = 0;
                for (int32_t i = 0; i < s; ++i)
                    sum += d.walsh[static_cast<std::size_t>(k * s + i)] * chips[static_cast<std::size_t>(i)];
                ASSERT_EQ(corr[static_cast<std::size_t>(k)], sum) << "S " << s << " row " << k;
            }
        }
    }
}

// Leaves out variants this CPU cannot execute, since calling one could stop the program on an
// illegal instruction. What the tests cover therefore depends on the machine they run on.
std::vector<simd::Isa> supported_isas() {
    std::vector<simd::Isa> isas;
    for (simd::Isa isa : simd::kIsas)
        if (simd::isa_supported(isa)) isas.push_back(isa);
    return isas;
}

// The trial decode's character as plain 16-bit arithmetic: descramble, butterflies (y + x, y − x) over
// every index bit, halve, the first strongest coefficient.
WalshPeak plain_peak(const int16_t* soft, const int16_t* negate, int32_t s) {
    std::vector<int16_t> w(static_cast<std::size_t>(s));
    // Any nonzero entry flips the sign here; the tests pass 0 or −1.
    for (int32_t i = 0; i < s; ++i)
        w[static_cast<std::size_t>(i)] = static_cast<int16_t>(negate[i] ? -soft[i] : soft[i]);
    // h is the distance between partners, and the test on i & h keeps the lower index of each
    // pair. For h = 2 that is i = 0, 1, 4, 5 and so on, each paired with i + 2.
    for (int32_t h = 1; h < s; h *= 2)
        for (int32_t i = 0; i < s; ++i)
            if (!(i & h)) {
                // Both inputs are copied first, because the sum overwrites w[i] before the
                // difference is taken.
                const int16_t x = w[static_cast<std::size_t>(i)];
                const int16_t y = w[static_cast<std::size_t>(i + h)];
                w[static_cast<std::size_t>(i)] = static_cast<int16_t>(y + x);
                w[static_cast<std::size_t>(i + h)] = static_cast<int16_t>(y - x);
            }
    // If no coefficient beats the default magnitude, the default-constructed peak is returned
    // unchanged.
    WalshPeak p;
    for (int32_t k = 0; k < s; ++k) {
        // The shift rounds towards minus infinity, so opposite odd values do not halve alike: 3
        // becomes 1 but −3 becomes −2. A kernel that took the magnitude before halving would
        // differ here.
        const int32_t g = w[static_cast<std::size_t>(k)] >> 1;
        // The strict comparison makes the lowest index win a tie; with >= the last one would.
        if (std::abs(g) > p.magnitude) {
            p.magnitude = std::abs(g);
            p.index = k;
            p.value = g;
        }
    }
    return p;
}

TEST(OliviaKernels, WalshPeakMatchesThePlainLoop) {
    std::mt19937 rng(5);
    for (const int32_t s : {16, 32, 64}) {
        int32_t log2s = 0;
        while ((1 << log2s) < s) ++log2s;
        // The largest input whose sum over S chips still fits an int16_t, whatever the signs. S =
        // 16 gives 2047, and 16 × 2047 = 32752; S = 64 gives 511, and 64 × 511 = 32704.
        const auto limit = static_cast<int16_t>((1 << (15 - log2s)) - 1);
        std::uniform_int_distribution<int> any(-limit, limit);
        std::uniform_int_distribution<int> tiny(-1, 1);
        // Rounds 0 to 4 use these fixed patterns in order; later rounds draw random values. The
        // lambdas capture nothing, which lets them convert to plain function pointers.
        const std::vector<int (*)(std::mt19937&, int, int16_t)> fills = {
            [](std::mt19937&, int, int16_t l) { return int{l}; },
            [](std::mt19937&, int, int16_t l) { return -int{l}; },
            [](std::mt19937&, int i, int16_t l) { return i % 2 ? int{l} : -int{l}; },
            [](std::mt19937&, int, int16_t) { return 0; },
            [](std::mt19937&, int i, int16_t l) { return i == 5 ? -int{l} : 0; },
        };
        std::vector<int16_t> soft(static_cast<std::size_t>(s));
        std::vector<int16_t> negate(static_cast<std::size_t>(s));
        for (int round = 0; round < 200; ++round) {
            for (int32_t i = 0; i < s; ++i) {
                int v = 0;
                if (round < static_cast<int>(fills.size())) {
                    v = fills[static_cast<std::size_t>(round)](rng, i, limit);
                } else {
                    v = round % 3 ? any(rng) : tiny(rng);  // ±1 makes many ties
                }
                soft[static_cast<std::size_t>(i)] = static_cast<int16_t>(v);
                // Signs are random for the fixed patterns too, so a constant full-scale input
                // reaches the butterflies with mixed signs.
                negate[static_cast<std::size_t>(i)] = static_cast<int16_t>(rng() & 1 ? -1 : 0);
            }
            const WalshPeak want = plain_peak(soft.data(), negate.data(), s);
            for (simd::Isa isa : supported_isas()) {
                const WalshPeak got = olivia_walsh_peak_at(isa, soft.data(), negate.data(), s);
                ASSERT_EQ(got.magnitude, want.magnitude) << "S " << s << " round " << round;
                ASSERT_EQ(got.index, want.index) << "S " << s << " round " << round;
                ASSERT_EQ(got.value, want.value) << "S " << s << " round " << round;
            }
        }
    }
}

// Trials are interleaved: chip i of lane l sits at i * kOliviaWalshLanes + l, and all lanes share
// one row of signs. Each lane is gathered back into a plain row and judged alone, so a value
// leaking from a neighbouring lane shows up.
TEST(OliviaKernels, SixteenTrialPeaksMatchThePlainLoopPerTrial) {
    std::mt19937 rng(9);
    for (const int32_t s : {16, 32, 64}) {
        int32_t log2s = 0;
        while ((1 << log2s) < s) ++log2s;
        const int limit = (1 << (15 - log2s)) - 1;
        std::uniform_int_distribution<int> any(-limit, limit);
        std::vector<int16_t> rows(static_cast<std::size_t>(s * kOliviaWalshLanes));
        std::vector<int16_t> negate(static_cast<std::size_t>(s));
        std::vector<int16_t> one(static_cast<std::size_t>(s));
        for (int round = 0; round < 60; ++round) {
            for (int32_t i = 0; i < s; ++i) {
                negate[static_cast<std::size_t>(i)] = static_cast<int16_t>(rng() & 1 ? -1 : 0);
                for (int32_t l = 0; l < kOliviaWalshLanes; ++l) {
                    // Lanes of their own kinds: random, saturated either way, alternating, ties, silence.
                    int v = 0;
                    // Adding the round moves every lane through all six cases while its neighbours
                    // hold others. Lane 4 gets ties in round 0 and silence in round 1.
                    switch ((l + round) % 6) {
                        case 0:
                        case 1:
                            v = any(rng);
                            break;
                        case 2:
                            v = limit;
                            break;
                        case 3:
                            v = i % 2 ? limit : -limit;
                            break;
                        case 4:
                            // Cast before subtracting, as 0 − 1 would wrap in the generator's
                            // unsigned type.
                            v = static_cast<int>(rng() % 3) - 1;
                            break;
                        default:
                            v = 0;
                            break;
                    }
                    rows[static_cast<std::size_t>(i * kOliviaWalshLanes + l)] = static_cast<int16_t>(v);
                }
            }
            for (simd::Isa isa : supported_isas()) {
                WalshPeak got[kOliviaWalshLanes];
                olivia_walsh_peaks_at(isa, rows.data(), negate.data(), s, got);
                for (int32_t l = 0; l < kOliviaWalshLanes; ++l) {
                    for (int32_t i = 0; i < s; ++i)
                        one[static_cast<std::size_t>(i)] =
                            rows[static_cast<std::size_t>(i * kOliviaWalshLanes + l)];
                    const WalshPeak want = plain_peak(one.data(), negate.data(), s);
                    ASSERT_EQ(got[l].magnitude, want.magnitude) << "S " << s << " lane " << l;
                    ASSERT_EQ(got[l].index, want.index) << "S " << s << " lane " << l;
                    ASSERT_EQ(got[l].value, want.value) << "S " << s << " lane " << l;
                }
            }
        }
    }
}

TEST(OliviaKernels, WindowMatchesThePlainLoop) {
    std::mt19937 rng(3);
    // Zero checks the empty call. 5 and 37 are not multiples of a vector's width, so they exercise
    // the leftover elements; 16 and 256 divide evenly into 8 or 16.
    for (const int n : {0, 5, 16, 37, 256}) {
        std::vector<int16_t> x(static_cast<std::size_t>(n));
        std::vector<int16_t> w(static_cast<std::size_t>(n));
        for (int round = 0; round < 4; ++round) {
            for (int j = 0; j < n; ++j) {
                // Random, then both extremes against each other, where the cast wraps.
                x[static_cast<std::size_t>(j)] = static_cast<int16_t>(round == 0 ? rng()
                                                                      : j % 2    ? INT16_MIN
                                                                                 : INT16_MAX);
                // In round 2 the odd positions multiply −32768 by −32768. That is 2^30, or 32768
                // in Q15, one more than an int16_t holds.
                w[static_cast<std::size_t>(j)] = static_cast<int16_t>(round < 2    ? rng()
                                                                      : round == 2 ? INT16_MIN
                                                                                   : INT16_MAX);
            }
            std::vector<int16_t> want(static_cast<std::size_t>(n));
            window_q15_plain(x.data(), w.data(), want.data(), n);
            for (simd::Isa isa : supported_isas()) {
                // Filled with 1 so that an element the kernel fails to write stands out wherever
                // the expected value is not 1.
                std::vector<int16_t> got(static_cast<std::size_t>(n), 1);
                window_q15_at(isa, x.data(), w.data(), got.data(), n);
                EXPECT_EQ(got, want) << "n " << n << " round " << round;
            }
        }
    }
}

// One kernel call covers kTrials trials, each starting one energy later than the one before. Trial
// f must match the plain loop started at energy + f, with its bits stored from f * kOliviaMaxBits.
TEST(OliviaKernels, SoftBitsOfAllTrialsMatchThePlainLoop) {
    // Holds e^(−q/256) scaled by 65536. Entry 0 is 65536 itself, one too many for 16 bits, hence
    // the wider element.
    std::vector<uint32_t> exp_table(kOliviaExpSteps);
    for (int32_t q = 0; q < kOliviaExpSteps; ++q)
        exp_table[static_cast<std::size_t>(q)] =
            static_cast<uint32_t>(std::lround(65536.0 * std::exp(-q / 256.0)));
    // Natural logarithms of 1 up to just under 2, scaled by 4096: entry 0 is 0 and entry 128 is
    // 4096 × ln 1.5, rounded to 1661.
    std::vector<int32_t> log_table(256);
    for (int32_t m = 0; m < 256; ++m)
        log_table[static_cast<std::size_t>(m)] =
            static_cast<int32_t>(std::lround(4096.0 * std::log((256.0 + m) / 256.0)));
    // Undoes a Gray code: 6 gives 6 ^ 3 ^ 1 = 4, and the Gray code of 4 is 4 ^ 2 = 6. Shifts up to
    // 4 are enough for the five bits of 32 tones.
    std::vector<int32_t> gray(32);
    for (int32_t t = 0; t < 32; ++t)
        gray[static_cast<std::size_t>(t)] = t ^ (t >> 1) ^ (t >> 2) ^ (t >> 3) ^ (t >> 4);
    std::mt19937 rng(11);
    // One more than 16, so a kernel working in groups of 2, 4, 8 or 16 trials has one left over.
    constexpr int32_t kTrials = 17;
    // Energies of every size: the step's 64-bit product and the 32-bit one part ways at the large ones.
    const std::vector<uint32_t> scales = {0, 1, 300, 1u << 16, 1u << 24, 1u << 28, 0x7FFFFFFF};
    for (int32_t bits = 2; bits <= 5; ++bits) {
        const int32_t tones = 1 << bits;
        const OliviaSoftTables tab{exp_table.data(), log_table.data(), gray.data(), tones, bits};
        for (int round = 0; round < 120; ++round) {
            std::vector<int32_t> energy(static_cast<std::size_t>(kTrials + 2 * tones + kOliviaSoftLanes), 0);
            const uint32_t scale = scales[static_cast<std::size_t>(round) % scales.size()];
            // The top scale is the largest int32_t, so the casts below never produce a negative
            // energy.
            std::uniform_int_distribution<uint32_t> any(0, scale);
            // Stops kOliviaSoftLanes short of the end, leaving a zeroed tail behind the kTrials +
            // 2 * tones energies; with 4 tones, 25 are filled.
            for (std::size_t k = 0; k + kOliviaSoftLanes < energy.size(); ++k) {
                // The scale changes each round and the pattern every seven. Round 9 takes scale
                // 300 with pattern 1, and 28 rounds meet every pairing once, so 120 rounds repeat
                // each at least four times.
                switch (round / static_cast<int>(scales.size()) % 4) {
                    case 0:
                        energy[k] = static_cast<int32_t>(any(rng));  // noise
                        break;
                    case 1:
                        energy[k] =
                            static_cast<int32_t>(k % 5 == 0 ? scale : any(rng) / 64);  // tones well up
                        break;
                    case 2:
                        energy[k] = static_cast<int32_t>(scale);  // all alike
                        break;
                    default:
                        energy[k] = k == 7 ? static_cast<int32_t>(scale) : 0;  // one tone alone
                        break;
                }
            }
            std::vector<int16_t> got(static_cast<std::size_t>(kTrials * kOliviaMaxBits), 0);
            for (simd::Isa isa : supported_isas()) {
                olivia_soft_bits_at(isa, tab, energy.data(), kTrials, got.data());
                for (int32_t f = 0; f < kTrials; ++f) {
                    int16_t want[kOliviaMaxBits] = {};
                    olivia_soft_bits_plain(tab, energy.data() + f, want);
                    // Only the first bits slots of a trial are compared; at 4 tones that is two,
                    // and the remaining slots may hold anything.
                    for (int32_t b = 0; b < bits; ++b)
                        ASSERT_EQ(got[static_cast<std::size_t>(f * kOliviaMaxBits + b)], want[b])
                            << tones << " tones, round " << round << ", trial " << f << ", bit " << b;
                }
            }
        }
    }
}

}  // namespace
}  // namespace vantorelle
