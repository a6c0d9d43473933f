#include "modems/psk_trellis.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dsp/convolutional.h"

namespace vantorelle {
namespace {

// QPSK31's code and its phase steps, written out independently of the decoder: code symbol r turns the
// carrier by -1, -i, 1, +i.
struct Air {
    std::unique_ptr<ConvEncoder> encoder = conv_encoder_create(5, 23, 25);
    int quarter = 0;
    std::vector<int> bits;  // data bits sent, in order
    std::vector<std::pair<int32_t, int32_t>> symbols;

    void carrier(int r) {
        static constexpr int kTurn[4] = {2, 3, 0, 1};
        quarter = (quarter + kTurn[r]) & 3;
        static constexpr int32_t kRe[4] = {1000, 0, -1000, 0};
        static constexpr int32_t kIm[4] = {0, 1000, 0, -1000};
        symbols.emplace_back(kRe[quarter], kIm[quarter]);
    }
    void data(int bit) {
        bits.push_back(bit);
        carrier(conv_encode(*encoder, bit));
    }
};

// Random data with the two zeros that end every varicode character now and then.
void send_data(Air& air, int count, std::mt19937& rng) {
    for (int i = 0; i < count; ++i) air.data(i % 9 < 2 ? 0 : static_cast<int>(rng() & 1u));
}

// The decoded bit stream, aligned with the data bits (the decoder's delay removed).
std::vector<int> decode(const Air& air, bool reverse, int mirror) {
    PskTrellis t;
    psk_trellis_create(t, 23, 25);
    std::vector<int> out;
    for (const auto& [re, im] : air.symbols)
        out.push_back(psk_trellis_step(t, re, mirror * im, 1000, reverse));
    for (int i = 0; i < kPskTrellisDelay; ++i) out.push_back(psk_trellis_step(t, 0, 0, 1000, reverse));
    return std::vector<int>(out.begin() + kPskTrellisDelay, out.end());
}

TEST(PskTrellis, DecodesTheDataWhateverTheCarrierPhase) {
    for (const int start : {0, 1, 2, 3}) {
        std::mt19937 rng(static_cast<uint32_t>(start));
        Air air;
        air.quarter = start;
        send_data(air, 300, rng);
        EXPECT_EQ(decode(air, false, 1), air.bits) << "carrier starting " << start << " quarters round";
    }
}

TEST(PskTrellis, ReverseMirrorsThePhaseSteps) {
    std::mt19937 rng(7);
    Air air;
    send_data(air, 300, rng);
    EXPECT_EQ(decode(air, true, -1), air.bits);
    EXPECT_NE(decode(air, false, -1), air.bits);
}

// A quarter-turn jump puts the signal in the other phase class, which no path of the code reaches;
// after a long stretch in one class the decoder must still take up the other within a few characters.
TEST(PskTrellis, TakesUpAQuarterTurnJumpAfterALongOver) {
    for (const int jump : {1, 2, 3}) {
        std::mt19937 rng(static_cast<uint32_t>(jump));
        Air air;
        send_data(air, 2000, rng);
        air.quarter = (air.quarter + jump) & 3;
        send_data(air, 300, rng);
        const std::vector<int> got = decode(air, false, 1);
        ASSERT_EQ(got.size(), air.bits.size());
        int wrong_after = 0;
        for (std::size_t i = 2000 + 40; i < got.size(); ++i) wrong_after += got[i] != air.bits[i] ? 1 : 0;
        EXPECT_EQ(wrong_after, 0) << "jump of " << jump << " quarters";
        for (std::size_t i = 0; i < 2000 - kPskTrellisDelay; ++i) ASSERT_EQ(got[i], air.bits[i]) << i;
    }
}

// The table-driven step against the one that works each predecessor out afresh, on noise, clean points,
// silence and large values, both sidebands, the levels that set how far a class may fall behind included.
TEST(PskTrellis, TablesGiveThePlainStep) {
    std::mt19937 rng(3);
    for (const bool reverse : {false, true}) {
        PskTrellis fast, plain;
        psk_trellis_create(fast, 23, 25);
        psk_trellis_create(plain, 23, 25);
        for (int k = 0; k < 4000; ++k) {
            const int kind = (k / 200) % 4;
            int32_t re = static_cast<int16_t>(rng()), im = static_cast<int16_t>(rng());
            if (kind == 1) {
                re = (k & 1) ? 30000 : -30000;
                im = (k & 2) ? 0 : 29000;
            } else if (kind == 2) {
                re = im = 0;
            }
            const int32_t level =
                kind == 3 ? static_cast<int32_t>(rng() % 3) : static_cast<int32_t>(rng() % 40000);
            ASSERT_EQ(psk_trellis_step(fast, re, im, level, reverse),
                      psk_trellis_step_plain(plain, re, im, level, reverse))
                << k;
            ASSERT_EQ(fast.metric, plain.metric) << k;
            ASSERT_EQ(fast.bits, plain.bits) << k;
        }
    }
}

}  // namespace
}  // namespace vantorelle
