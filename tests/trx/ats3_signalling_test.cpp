/*
 * Compares the audio samples of the ATS-3 signalling, in its Bell 202 and Manchester forms, with
 * independently built expectations. Low-level calls write words, frames and idle into the
 * station's sound output, and the fixture submits the buffer and collects what was played. Bell
 * 202 output is checked against a list of tones measured in ticks, three to a sample, while
 * Manchester output is decoded back to bits and bytes. Later tests drive the same code through the
 * announcements, symbols and end sequence, where trx.type selects the code and symbol_bits the
 * word length.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "fakes/station_fixture.h"
#include "trx/signalling_reference.h"
#include "trx/trx.h"

namespace vantorelle {
namespace {

// A station whose output is open at unity volume, so written samples are the signalling itself.
struct Signalling : ::testing::Test {
    // Capture is stopped before the output is opened, because the station fixture may be receiving
    // when the test begins.
    Signalling() {
        snd().volume = 65536;
        sound_stop_capture(snd(), false);
        sound_open_output(snd(), false);
    }
    SndModem& snd() { return f.station.sound; }
    TrxCtrl& trx() { return f.station.trx; }
    // Submits the partly filled buffer first, since the last samples would otherwise still be
    // waiting in it.
    std::vector<int16_t> output() {
        sound_submit(snd());
        return played(f.audio);
    }
    StationFixture f;
};

TEST_F(Signalling, Bell202WordMatchesTheToneTimeline) {
    bell202_word(snd(), 0x2D, 8);
    // The first word takes 200 ticks, so this idle starts between two sample instants. The unit
    // differs from bell202_idle below, which counts samples: its 10 become 30 ticks in the
    // reference.
    bell202_idle_ticks(snd(), 7);
    bell202_word(snd(), 5, 3);
    bell202_idle(snd(), 10);
    std::vector<Tone> tones;
    add_bell202_word(tones, 0x2D, 8);
    tones.push_back({1, 7});
    add_bell202_word(tones, 5, 3);
    tones.push_back({1, 30});
    EXPECT_EQ(output(), bell202_reference(tones));
}

TEST_F(Signalling, Bell202FrameIsFiveWordsOf200Ticks) {
    const uint8_t data[] = {0x23, 0x04};
    bell202_frame(snd(), 4, data, 2);
    const auto out = output();
    // 1000 ticks from a sample instant: instants 0, 3, ..., 999.
    EXPECT_EQ(out.size(), 334u);
    std::vector<Tone> tones;
    add_bell202_frame(tones, {254, 4, 0x23, 0x04, 253});
    EXPECT_EQ(out, bell202_reference(tones));
    // The last instant inside the frame is 999 and the next is 1002, which lies 2 ticks after the
    // frame's end at 1000. This remainder carries the timing into the next tone.
    EXPECT_EQ(trx().bell202_carry, 2);
    const auto peak =
        std::max_element(out.begin(), out.end(), [](int a, int b) { return std::abs(a) < std::abs(b); });
    EXPECT_GE(std::abs(*peak), 32000);
    EXPECT_LE(std::abs(*peak), 32767);
}

TEST_F(Signalling, Bell202ToneTooShortForASampleKeepsTheTimeline) {
    // Instants 0 and 3 fall in these 4 ticks. The next tick reaches 5 without a sample, zero and
    // negative lengths change nothing, and the final 5 ticks cover instants 6 and 9. Rounding each
    // tone by itself would lose that shared timeline.
    bell202_idle_ticks(snd(), 4);  // leaves 2 ticks to the next instant
    bell202_idle_ticks(snd(), 1);
    bell202_idle_ticks(snd(), 0);
    bell202_idle_ticks(snd(), -30);
    bell202_idle_ticks(snd(), 5);
    std::vector<Tone> tones = {{1, 4}, {1, 1}, {1, 5}};
    EXPECT_EQ(output(), bell202_reference(tones));
}

TEST_F(Signalling, ManchesterWordSamplesAndPolarity) {
    manchester_word(snd(), 5, 3);  // bits 0 | 1 0 1 | 1
    // Each row is one bit of four samples beginning at zero. A 0 swings to both sides within its
    // cell, while a 1 stays on one side, so the sign with which the next cell starts flips after a
    // 1.
    const std::vector<int16_t> expected = {
        0, 32767,  0,      -32767,  // 0, starts positive
        0, 23162,  32767,  23162,   // 1, then negative
        0, -32767, 0,      32767,   // 0
        0, -23162, -32767, -23162,  // 1, then positive
        0, 23162,  32767,  23162,   // stop 1
    };
    EXPECT_EQ(output(), expected);
    EXPECT_EQ(trx().manchester_polarity, 1);
}

TEST_F(Signalling, ManchesterFrameIsFiveWordsOf40Samples) {
    const uint8_t data[] = {0x23, 0x04};
    manchester_frame(snd(), 4, data, 2);
    const auto out = output();
    // Five words of ten bits (start, eight data, stop) at four samples a bit.
    EXPECT_EQ(out.size(), 200u);
    EXPECT_EQ(manchester_bytes(out), (std::vector<int>{254, 4, 0x23, 0x04, 253}));
    // Every cell boundary changes sign.
    for (std::size_t i = 4; i < out.size(); i += 4) EXPECT_LT(out[i - 1] * out[i + 1], 0) << i;
}

TEST_F(Signalling, ManchesterIdleRoundsDownToWholeBits) {
    // 11 samples hold two whole bits of 4 and the remaining 3 are dropped; a negative length sends
    // nothing.
    manchester_idle(snd(), 11);
    manchester_idle(snd(), -8);
    EXPECT_EQ(manchester_bits(output()), (std::vector<int>{1, 1}));
}

// The two bytes hold four decimal digits, tens and units in low, thousands and hundreds in high:
// 423 Hz gives 0x23 and 0x04.
struct FieldCase {
    const char* name;
    int32_t freq;    // 1/16 Hz
    int32_t offset;  // 1/16 Hz
    uint8_t low, high;
};

class FrequencyField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FrequencyField, IsPackedBcdOfHertzAboveTheOffset) {
    const FieldCase c = GetParam();
    TrxCtrl trx;
    trx.ats3_freq_offset = c.offset;
    // Prefilled with 0xFF, which is no BCD value, so a byte left unwritten shows up.
    uint8_t out[2] = {0xFF, 0xFF};
    ats3_frequency_field(trx, c.freq, out);
    EXPECT_EQ(out[0], c.low);
    EXPECT_EQ(out[1], c.high);
}

// The offset 9232 is 577 Hz. Below it the result wraps modulo 10000: 500 - 577 = -77 becomes 9923.
// Above the four-digit range it becomes 0 instead. In the last case the difference does not fit in
// 32 bits and must still give 0.
INSTANTIATE_TEST_SUITE_P(
    Ats3, FrequencyField,
    ::testing::Values(FieldCase{"At1000Hz", 16000, 9232, 0x23, 0x04},            // 1000 Hz: 423 Hz
                      FieldCase{"BelowTheOffsetWraps", 8000, 9232, 0x23, 0x99},  // 500 Hz wraps to 9923 Hz
                      FieldCase{"FourDigits", 22768 + 9232, 9232, 0x23, 0x14},   // 1423 Hz
                      FieldCase{"RoundsDown", 9232 + 7, 9232, 0x00, 0x00},       // 0.44 Hz rounds down
                      FieldCase{"RoundsUp", 9232 + 8, 9232, 0x01, 0x00},         // 0.5 Hz rounds up
                      FieldCase{"RoundsTo10000", 9232 + 159992, 9232, 0x00,
                                0x00},                                         // 9999.5 Hz rounds to 10000: 0
                      FieldCase{"FarAbove", 9232 + 200000, 9232, 0x00, 0x00},  // far above the range: 0
                      FieldCase{"AbsurdOffset", 16000, INT32_MIN, 0x00, 0x00}),
    [](const auto& info) { return std::string(info.param.name); });  // an absurd stored offset

TEST(Ats3Spacing, IndexInTheTransceiversTable) {
    EXPECT_EQ(ats3_spacing_index(2720), 9);  // RTTY 170 Hz
    EXPECT_EQ(ats3_spacing_index(250), 3);   // MFSK16
    EXPECT_EQ(ats3_spacing_index(125), 0);
    EXPECT_EQ(ats3_spacing_index(3200), 10);
    // 0 is also the index of spacing 125, so the result alone does not tell a missing spacing from
    // that entry.
    EXPECT_EQ(ats3_spacing_index(1360), 0);  // not in the table
}

TEST_F(Signalling, ManchesterFrequencyAnnouncementAndEndSequence) {
    trx().type = kTrxAts3Manchester;
    ats3_announce_frequency(trx(), snd(), 16000);
    EXPECT_EQ(trx().symbol_bits, 3);
    auto out = output();
    // 125 preamble bits of four samples, the 200-sample frame and two idle bits.
    ASSERT_EQ(out.size(), 500u + 200u + 8u);
    EXPECT_GT(out[1], 0);  // the first bit ever sent starts positive
    const std::vector<int> bits = manchester_bits(out);
    EXPECT_EQ(std::count(bits.begin(), bits.begin() + 125, 1), 125);  // preamble
    EXPECT_EQ(manchester_bytes(out), (std::vector<int>{254, 4, 0x23, 0x04, 253}));

    f.audio.written.clear();
    ats3_end_transmission(trx(), snd());
    EXPECT_EQ(trx().symbol_bits, 0);
    out = played(f.audio);  // submitted by the end sequence itself
    // Three idles of five 1 bits enclose two zero words. With symbol_bits at 3, each word is a
    // start 0, three 0 bits and a stop 1, which makes 25 bits or 100 samples.
    const std::vector<int> end = {1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(manchester_bits(out), end);
    EXPECT_EQ(out.size(), 100u);
}

TEST_F(Signalling, Bell202ToneAnnouncementAndEndSequence) {
    trx().type = kTrxAts3Bell202;
    trx().ats3_preamble = 100;
    ats3_announce_tones(trx(), snd(), 22640, 2720);  // RTTY 170 Hz at 1500 Hz: lower tone 1415 Hz
    EXPECT_EQ(trx().symbol_bits, 6);
    ats3_end_transmission(trx(), snd());
    // The preamble of 100 samples is 300 ticks. In the frame, 1415 - 577 = 838 Hz gives 0x38 and
    // 0x08, and 9 is the table index of spacing 2720.
    std::vector<Tone> tones = {{1, 300}};
    add_bell202_frame(tones, {254, 5, 0x38, 0x08, 9, 253});
    tones.push_back({1, 15});
    tones.push_back({1, 60});
    add_bell202_word(tones, 0, 6);
    tones.push_back({1, 60});
    add_bell202_word(tones, 0, 6);
    tones.push_back({1, 60});  // the default postamble, 20 samples
    EXPECT_EQ(played(f.audio), bell202_reference(tones));
}

TEST_F(Signalling, SymbolsLastExactlyTheirSamplesInBothCodes) {
    for (int type : {kTrxAts3Bell202, kTrxAts3Manchester}) {
        trx().type = type;
        trx().symbol_bits = 6;
        f.audio.written.clear();
        const int before = snd().out_fill;
        for (int i = 0; i < 12; ++i) ats3_send_symbol(trx(), snd(), i & 1, i < 6 ? 176 : 264);
        sound_submit(snd());
        // out_fill counts bytes, two to a sample. Samples already waiting when the loop began are
        // subtracted, leaving 2640 for the twelve symbols.
        EXPECT_EQ(static_cast<int>(played(f.audio).size()) - before / 2, 6 * 176 + 6 * 264) << type;
    }
}

TEST_F(Signalling, SymbolWordCarriesItsMarkerBitAndOnlySixBits) {
    trx().type = kTrxAts3Manchester;
    trx().symbol_bits = 6;
    ats3_send_symbol(trx(), snd(), 0x41, 40);  // bit 6 of the value is not sent
    // Start 0, then six bits with the lowest first: bit 0 of the value, four zeros and the marker
    // as the sixth. After the stop 1, two idle bits fill the 40 samples.
    EXPECT_EQ(manchester_bits(output()), (std::vector<int>{0, 1, 0, 0, 0, 0, 1, 1, 1, 1}));
}

}  // namespace
}  // namespace vantorelle
