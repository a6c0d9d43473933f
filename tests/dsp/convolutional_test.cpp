// Convolutional code: encoder impulse responses, Viterbi round trips with hard and noisy soft values,
// single-bit delivery, setter ranges, the erasure tie rule and metric renormalisation.
#include "dsp/convolutional.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace vantorelle {
namespace {

struct Code {
    const char* name;
    int k, poly1, poly2;
    std::vector<int> impulse;  // symbols for a 1 followed by zeros
};

const Code kQpsk{"K5", 5, 23, 25, {3, 1, 1, 2, 3}};
const Code kMfsk{"K7", 7, 109, 79, {3, 2, 3, 3, 0, 1, 3}};

class ConvCode : public testing::TestWithParam<Code> {};

TEST_P(ConvCode, EncoderImpulseResponse) {
    const Code& c = GetParam();
    auto enc = conv_encoder_create(c.k, c.poly1, c.poly2);
    ASSERT_NE(enc, nullptr);
    for (int round = 0; round < 2; ++round) {  // a reset register repeats the response
        std::vector<int> symbols;
        for (int t = 0; t < 12; ++t) symbols.push_back(conv_encode(*enc, t == 0 ? 7 : 0));
        std::vector<int> expected = c.impulse;
        expected.resize(12, 0);
        EXPECT_EQ(symbols, expected);
        conv_encode(*enc, 1);
        conv_encode(*enc, 1);
        conv_encoder_reset(*enc);
    }
    conv_encoder_free(enc);
    EXPECT_EQ(enc, nullptr);
}

// Encodes bits from a cleared register and turns each symbol into two soft values.
std::vector<std::array<uint8_t, 2>> encode(const Code& c, const std::vector<int>& bits, double noise,
                                           uint32_t seed) {
    auto enc = conv_encoder_create(c.k, c.poly1, c.poly2);
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, noise);
    std::vector<std::array<uint8_t, 2>> soft;
    for (int b : bits) {
        const int sym = conv_encode(*enc, b);
        std::array<uint8_t, 2> s{};
        for (int j = 0; j < 2; ++j) {
            const double level = ((sym >> j) & 1) ? 255.0 : 0.0;
            const double v = noise > 0 ? 128.0 + (level - 127.5) * 0.5 + gauss(rng) : level;
            s[j] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
        }
        soft.push_back(s);
    }
    return soft;
}

struct Decoded {
    int compared = 0;
    int errors = 0;
    int deliveries = 0;
};

// Feeds every symbol, and checks each delivered bit against the input bit it stands for: the traceback
// at call t delivers the bits of calls t - depth .. t - depth + chunk - 1.
Decoded decode(ViterbiDecoder& dec, const std::vector<int>& bits,
               const std::vector<std::array<uint8_t, 2>>& soft) {
    Decoded d;
    for (size_t t = 0; t < soft.size(); ++t) {
        const int out = viterbi_decode(dec, soft[t].data(), nullptr);
        if (out < 0) continue;
        ++d.deliveries;
        const long first = static_cast<long>(t) - dec.depth;
        for (int j = 0; j < dec.chunk; ++j) {
            const long index = first + j;
            if (index < 0) continue;  // still the all-zero starting metrics
            const int bit = (out >> (dec.chunk - 1 - j)) & 1;
            ++d.compared;
            d.errors += bit != bits[index];
        }
    }
    return d;
}

std::vector<int> random_bits(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<int> bits(n);
    for (int& b : bits) b = static_cast<int>(rng() & 1);
    return bits;
}

TEST_P(ConvCode, HardDecisionRoundTripIsExact) {
    const Code& c = GetParam();
    auto dec = viterbi_create(c.k, c.poly1, c.poly2);
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(dec->depth, 63);
    EXPECT_EQ(dec->chunk, 8);
    const std::vector<int> bits = random_bits(4000, 1);
    const Decoded d = decode(*dec, bits, encode(c, bits, 0.0, 0));
    EXPECT_EQ(d.deliveries, 4000 / 8);
    EXPECT_GT(d.compared, 3900);
    EXPECT_EQ(d.errors, 0);
}

TEST_P(ConvCode, NoisySoftValuesDecodeFarBelowTheRawErrorRate) {
    const Code& c = GetParam();
    auto dec = viterbi_create(c.k, c.poly1, c.poly2);
    ASSERT_NE(dec, nullptr);
    const std::vector<int> bits = random_bits(20000, 2);
    const auto soft = encode(c, bits, 45.0, 3);
    int raw_errors = 0;
    auto enc = conv_encoder_create(c.k, c.poly1, c.poly2);
    for (size_t t = 0; t < bits.size(); ++t) {
        const int sym = conv_encode(*enc, bits[t]);
        for (int j = 0; j < 2; ++j) raw_errors += (soft[t][j] >= 128) != ((sym >> j) & 1);
    }
    const double raw_rate = raw_errors / (2.0 * bits.size());
    const Decoded d = decode(*dec, bits, soft);
    const double decoded_rate = static_cast<double>(d.errors) / d.compared;
    EXPECT_GT(raw_rate, 0.05);  // the channel really is noisy
    EXPECT_LT(decoded_rate, raw_rate / 20);
}

TEST_P(ConvCode, ChunkOneDeliversASingleBitEveryCall) {
    const Code& c = GetParam();
    auto dec = viterbi_create(c.k, c.poly1, c.poly2);
    ASSERT_NE(dec, nullptr);
    ASSERT_EQ(viterbi_set_depth(*dec, 45), 0);
    ASSERT_EQ(viterbi_set_chunk(*dec, 1), 0);
    const std::vector<int> bits = random_bits(1000, 4);
    const auto soft = encode(c, bits, 0.0, 0);
    for (size_t t = 0; t < 100; ++t) {
        const int out = viterbi_decode(*dec, soft[t].data(), nullptr);
        ASSERT_TRUE(out == 0 || out == 1) << t << " -> " << out;
    }
    auto fresh = viterbi_create(c.k, c.poly1, c.poly2);
    viterbi_set_depth(*fresh, 45);
    viterbi_set_chunk(*fresh, 1);
    const Decoded d = decode(*fresh, bits, soft);
    EXPECT_EQ(d.deliveries, 1000);
    EXPECT_EQ(d.errors, 0);
}

INSTANTIATE_TEST_SUITE_P(Codes, ConvCode, testing::Values(kQpsk, kMfsk),
                         [](const testing::TestParamInfo<Code>& info) { return info.param.name; });

TEST(ConvCreate, RejectsConstraintLengthOutOfRange) {
    EXPECT_EQ(conv_encoder_create(0, 1, 1), nullptr);
    EXPECT_EQ(conv_encoder_create(16, 1, 1), nullptr);
    EXPECT_EQ(viterbi_create(0, 1, 1), nullptr);
    EXPECT_EQ(viterbi_create(16, 1, 1), nullptr);
}

TEST(ViterbiSetters, RangesLeaveTheDecoderUnchangedOnRejection) {
    auto dec = viterbi_create(5, 23, 25);
    ASSERT_NE(dec, nullptr);
    const struct {
        bool depth;  // false: chunk
        int value, result, depth_after, chunk_after;
    } steps[] = {
        {true, -1, -1, 63, 8},  {true, 64, -1, 63, 8}, {false, 64, -1, 63, 8},  {false, 0, -1, 63, 8},
        {false, 63, 0, 63, 63}, {true, 45, 0, 45, 63}, {false, 46, -1, 45, 63}, {false, 1, 0, 45, 1},
        {true, 0, 0, 0, 1},     {false, 1, -1, 0, 1},
    };
    for (const auto& s : steps) {
        const int r = s.depth ? viterbi_set_depth(*dec, s.value) : viterbi_set_chunk(*dec, s.value);
        EXPECT_EQ(r, s.result) << (s.depth ? "depth " : "chunk ") << s.value;
        EXPECT_EQ(dec->depth, s.depth_after);
        EXPECT_EQ(dec->chunk, s.chunk_after);
    }
}

// With both soft values 128 every branch metric is 0 and every survivor is the higher predecessor; the
// traceback then climbs to the all-ones state, so a long run of erasures decodes as ones.
TEST(ViterbiDecode, ErasuresFollowTheHigherPredecessor) {
    auto dec = viterbi_create(5, 23, 25);
    ASSERT_NE(dec, nullptr);
    const uint8_t erasure[2] = {128, 128};
    int last = -1;
    int32_t gain = -1;
    for (int t = 0; t < 200; ++t) {
        const int out = viterbi_decode(*dec, erasure, &gain);
        if (out >= 0) last = out;
    }
    const int32_t p = (dec->pos - 1) & 63;
    for (int32_t i = 0; i < dec->nstates; ++i) {
        EXPECT_EQ(dec->preds[p][i], (i + dec->nstates) >> 1) << i;
        EXPECT_EQ(dec->metrics[p][i], 0) << i;
    }
    EXPECT_EQ(last, 0xFF);
    EXPECT_EQ(gain, 0);
}

struct TieCase {
    const char* name;
    int k, poly1, poly2, depth;
    int expected;  // every delivery
};

class ViterbiErasureTies : public testing::TestWithParam<TieCase> {};

// With depth = chunk the delivered bits run right up to the newest slot, where the tie rules show:
// all states tie, the lowest (state 0) is the best, and each step back takes the higher predecessor,
// (i + nstates) >> 1. For K = 5 the states from the newest slot back are 8, 12, 14, 15, 15, ...;
// their low bits, oldest first, give 11111000. For K = 7: 32, 48, 56, 60, 62, 63, ... gives 11100000.
TEST_P(ViterbiErasureTies, DeliverTheTraceFromTheLowestBestState) {
    const TieCase& c = GetParam();
    auto dec = viterbi_create(c.k, c.poly1, c.poly2);
    ASSERT_NE(dec, nullptr);
    ASSERT_EQ(viterbi_set_depth(*dec, c.depth), 0);
    ASSERT_EQ(viterbi_set_chunk(*dec, c.depth), 0);
    const uint8_t erasure[2] = {128, 128};
    int deliveries = 0;
    for (int t = 1; t <= 130; ++t) {
        int32_t gain = -1;
        const int out = viterbi_decode(*dec, erasure, &gain);
        if (dec->pos % c.depth != 0) {
            EXPECT_EQ(out, -1) << t;
            continue;
        }
        ++deliveries;
        EXPECT_EQ(out, c.expected) << "call " << t;
        EXPECT_EQ(gain, 0) << "call " << t;
    }
    EXPECT_GE(deliveries, 130 / c.depth - 1);
}

INSTANTIATE_TEST_SUITE_P(Erasures, ViterbiErasureTies,
                         testing::Values(TieCase{"K5_depth8", 5, 23, 25, 8, 0xF8},
                                         TieCase{"K7_depth8", 7, 109, 79, 8, 0xE0},
                                         TieCase{"K5_depth4", 5, 23, 25, 4, 0x8},
                                         TieCase{"K5_depth1", 5, 23, 25, 1, 0}),
                         [](const testing::TestParamInfo<TieCase>& info) { return info.param.name; });

// A clean all-zero stream gains 2 × 128 per symbol along the survivor.
TEST(ViterbiDecode, MetricGainOverTheDeliveredBits) {
    auto dec = viterbi_create(7, 109, 79);
    ASSERT_NE(dec, nullptr);
    const uint8_t zero[2] = {0, 0};
    int32_t gain = 0;
    int out = -1;
    for (int t = 0; t < 128; ++t) {
        const int r = viterbi_decode(*dec, zero, &gain);
        if (r >= 0) out = r;
    }
    EXPECT_EQ(out, 0);
    EXPECT_EQ(gain, 8 * 256);
}

// Metrics close to the bound are brought back in range even when every call is a traceback (chunk 1),
// and decoding carries on unchanged.
TEST(ViterbiDecode, RenormalisesWithChunkOne) {
    auto dec = viterbi_create(5, 23, 25);
    ASSERT_NE(dec, nullptr);
    viterbi_set_depth(*dec, 20);
    viterbi_set_chunk(*dec, 1);
    for (auto& slot : dec->metrics) std::fill(slot.begin(), slot.end(), 0x3FFFFFFF - 1000);
    const std::vector<int> bits = random_bits(300, 5);
    const Code code = kQpsk;
    const auto soft = encode(code, bits, 0.0, 0);
    int32_t gain = 0;
    int errors = 0;
    for (size_t t = 0; t < soft.size(); ++t) {
        const int out = viterbi_decode(*dec, soft[t].data(), &gain);
        ASSERT_TRUE(out == 0 || out == 1);
        if (t >= 40) {
            errors += out != bits[t - 20];
            // A clean 0 scores 128 and a clean 1 127 per symbol bit.
            EXPECT_GE(gain, 254) << t;
            EXPECT_LE(gain, 256) << t;
        }
        for (const auto& slot : dec->metrics) {
            for (int32_t m : slot) ASSERT_LT(m, 0x3FFFFFFF + 1024);
        }
    }
    EXPECT_EQ(errors, 0);
}

}  // namespace
}  // namespace vantorelle
