#include "modems/psk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "fakes/station_fixture.h"
#include "modems/psk_harness.h"
#include "modems/varicode.h"

namespace vantorelle {
namespace {

// Letters, digits, punctuation and three characters of the derived upper half of the code.
const std::u16string kText =
    u"CQ CQ de test: The quick brown fox jumps over the lazy dog 0123456789 +-/?=() \u00e9\u00fc\u00ff";

const char* mode_label(ModeId mode) {
    return mode == kModeBpsk31 ? "BPSK31" : mode == kModeQpsk31 ? "QPSK31" : "BPSK63";
}

PskModem& psk_state(Channel& channel) {
    return dynamic_cast<PskModem&>(*channel.modem);
}

// ---- Construction -----------------------------------------------------------------------------

struct ShapeCase {
    ModeId mode;
    int32_t symbol_len;
    int32_t qpsk;
    int32_t bandwidth;  // 1/16 Hz
    std::vector<int32_t> head, tail;
};

class PskConstruction : public testing::TestWithParam<ShapeCase> {};

TEST_P(PskConstruction, BuildsTheRecordForTheMode) {
    const ShapeCase& p = GetParam();
    StationFixture st;
    Channel& channel = st.current();
    // Through another PSK mode, so that every case is a fresh switch (channel 0 starts in BPSK31).
    channel_set_mode(channel, p.mode == kModeBpsk31 ? kModeQpsk31 : kModeBpsk31);
    channel_set_mode(channel, p.mode);
    PskModem& m = psk_state(channel);
    EXPECT_EQ(m.symbol_len, p.symbol_len);
    EXPECT_EQ(m.qpsk, p.qpsk);
    EXPECT_EQ(channel.bandwidth, p.bandwidth);
    EXPECT_EQ(m.encoder != nullptr, p.qpsk == 1);
    EXPECT_EQ(m.trellis != nullptr, p.qpsk == 1);
    ASSERT_EQ(m.shape.size(), static_cast<std::size_t>(p.symbol_len));
    for (std::size_t i = 0; i < p.head.size(); ++i) EXPECT_EQ(m.shape[i], p.head[i]) << i;
    for (std::size_t i = 0; i < p.tail.size(); ++i)
        EXPECT_EQ(m.shape[m.shape.size() - p.tail.size() + i], p.tail[i]);
    EXPECT_EQ(m.shape[m.shape.size() / 2], 16383);
    EXPECT_TRUE(m.rx.front && m.rx.matched);  // the demodulator is built
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PskConstruction,
    testing::Values(ShapeCase{kModeBpsk31, 256, 0, 500, {32767, 32765, 32762, 32755}, {11, 4, 1}},
                    ShapeCase{kModeQpsk31, 256, 1, 500, {32767, 32765, 32762, 32755}, {11, 4, 1}},
                    ShapeCase{kModePsk63, 128, 0, 1000, {32767, 32762, 32747, 32722}, {44, 19, 4}}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return mode_label(info.param.mode); });

TEST(PskLifecycle, DestroyClearsTheSlotsAndTheRecord) {
    StationFixture st;
    Channel& channel = st.current();
    ASSERT_NE(channel.modem_ops.destroy, nullptr);
    destroy_and_expect_cleared(channel);
}

TEST(PskLifecycle, OtherModesInstallNothing) {
    Channel channel;
    channel.mode = kModeRtty;
    EXPECT_FALSE(psk_create(channel));
    EXPECT_EQ(channel.modem, nullptr);
    EXPECT_EQ(channel.modem_ops.rx_process, nullptr);
    EXPECT_EQ(channel.bandwidth, 0);
}

// ---- What goes on the air ---------------------------------------------------------------------

// Reads the BPSK vector at the end of every symbol from the played samples with an independent
// floating-point carrier: the second half of each crossfade already has the new vector's sign.
std::vector<int> symbol_signs(const std::vector<int16_t>& samples, int symbol_len, double freq_hz) {
    const uint32_t step = static_cast<uint32_t>(std::lround(freq_hz * 16.0)) * 33554u;
    std::vector<int> signs;
    for (std::size_t start = 0; start + static_cast<std::size_t>(symbol_len) <= samples.size();
         start += symbol_len) {
        double corr = 0.0;
        for (int i = symbol_len / 2; i < symbol_len; ++i) {
            const uint32_t phase = static_cast<uint32_t>(start + static_cast<std::size_t>(i)) * step;
            corr += samples[start + static_cast<std::size_t>(i)] *
                    std::sin(2.0 * std::numbers::pi * phase / 4294967296.0);
        }
        signs.push_back(std::abs(corr) < 1e5 ? 0 : (corr > 0 ? 1 : -1));
    }
    return signs;
}

struct AirCase {
    int ch;
    std::string bits;  // the data bits on the air, the two separating 0s included
};

class PskOnAir : public testing::TestWithParam<std::tuple<ModeId, AirCase>> {};

TEST_P(PskOnAir, SendsPreambleCharacterAndPostamble) {
    const auto& [mode, c] = GetParam();
    const int symbol_len = mode == kModePsk63 ? 128 : 256;
    std::u16string echo;
    const std::vector<int16_t> samples =
        psk_transmit(mode, 1000.0, std::u16string(1, static_cast<char16_t>(c.ch)), {}, &echo);
    const int n = static_cast<int>(c.bits.size());
    ASSERT_EQ(samples.size(), static_cast<std::size_t>((32 + n + 32) * symbol_len));

    const std::vector<int> signs = symbol_signs(samples, symbol_len, 1000.0);
    EXPECT_EQ(signs.front(), 1);  // the fade-in ends on vector (1, 0)
    EXPECT_EQ(signs.back(), 0);   // the fade-out ends on (0, 0)
    std::string bits;
    for (std::size_t k = 1; k + 1 < signs.size(); ++k) bits += signs[k] == signs[k - 1] ? '1' : '0';
    EXPECT_EQ(bits, std::string(31, '0') + c.bits + std::string(31, '1'));
    // The echo carries the full character, also when only its low 8 bits were sent.
    ASSERT_FALSE(echo.empty());
    if (c.ch >= 32) {
        EXPECT_EQ(echo.back(), static_cast<char16_t>(c.ch));
    }
}

INSTANTIATE_TEST_SUITE_P(Characters, PskOnAir,
                         testing::Combine(testing::Values(kModeBpsk31, kModePsk63),
                                          testing::Values(AirCase{0, "101010101100"}, AirCase{' ', "100"},
                                                          AirCase{0x141, "111110100"},  // sent as 'A'
                                                          AirCase{0xFF, "10110101101100"})),
                         [](const testing::TestParamInfo<std::tuple<ModeId, AirCase>>& info) {
                             return std::string(mode_label(std::get<0>(info.param))) + "_char" +
                                    std::to_string(std::get<1>(info.param).ch);
                         });

// ---- Round trips ------------------------------------------------------------------------------

struct TripCase {
    ModeId mode;
    double freq_hz;
    bool reverse;
};

std::string trip_name(const testing::TestParamInfo<TripCase>& info) {
    return std::string(mode_label(info.param.mode)) + "_" +
           std::to_string(static_cast<int>(info.param.freq_hz)) + (info.param.reverse ? "_reverse" : "");
}

class PskRoundTrip : public testing::TestWithParam<TripCase> {};

TEST_P(PskRoundTrip, DecodesWhatWasSent) {
    const TripCase& p = GetParam();
    const ChannelSetup setup = [&](Channel& c) { c.reverse = p.reverse; };
    const std::vector<int16_t> samples = psk_transmit(p.mode, p.freq_hz, kText, setup);
    {
        // Without the squelch the receiver also decodes the digital silence before the signal, which
        // may print one character when the preamble's first reversals end it.
        StationFixture rx;
        const std::u16string text = psk_receive(rx, p.mode, p.freq_hz, samples, setup);
        EXPECT_TRUE(text.ends_with(kText)) << std::string(text.begin(), text.end());
        EXPECT_LE(text.size(), kText.size() + 1);
    }
    {
        StationFixture rx;
        const std::u16string text = psk_receive(rx, p.mode, p.freq_hz, samples, [&](Channel& c) {
            setup(c);
            c.squelch_on = true;
        });
        EXPECT_EQ(text, kText);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PskRoundTrip,
    testing::Values(TripCase{kModeBpsk31, 600, false}, TripCase{kModeBpsk31, 1500, false},
                    TripCase{kModeBpsk31, 2500, false}, TripCase{kModeQpsk31, 600, false},
                    TripCase{kModeQpsk31, 1500, false}, TripCase{kModeQpsk31, 2500, false},
                    TripCase{kModeQpsk31, 600, true}, TripCase{kModeQpsk31, 1500, true},
                    TripCase{kModeQpsk31, 2500, true}, TripCase{kModePsk63, 600, false},
                    TripCase{kModePsk63, 1500, false}, TripCase{kModePsk63, 2500, false}),
    trip_name);

TEST(PskReverse, QpskNeedsTheSameSidebandOnBothEnds) {
    const std::vector<int16_t> samples =
        psk_transmit(kModeQpsk31, 1500, kText, [](Channel& c) { c.reverse = true; });
    StationFixture rx;
    const std::u16string text = psk_receive(rx, kModeQpsk31, 1500, samples);
    EXPECT_GT(char_errors(kText, text), static_cast<int>(kText.size()) / 2);
}

// Moderate noise: well above where these modes begin to fail, so the text must come through intact.
struct NoiseCase {
    ModeId mode;
    double snr_db;  // in 2500 Hz
};

class PskNoise : public testing::TestWithParam<NoiseCase> {};

TEST_P(PskNoise, DecodesThroughNoise) {
    const NoiseCase& p = GetParam();
    std::vector<int16_t> samples = psk_transmit(p.mode, 1200, kText);
    samples.insert(samples.begin(), 4000, 0);  // half a second of noise before the signal
    const std::vector<int16_t> noisy = add_noise(samples, p.snr_db, 12345);
    StationFixture rx;
    const std::u16string text = psk_receive(rx, p.mode, 1200, noisy);
    EXPECT_EQ(char_errors(kText, text), 0) << mode_label(p.mode);
}

INSTANTIATE_TEST_SUITE_P(Modes, PskNoise,
                         testing::Values(NoiseCase{kModeBpsk31, -4.0}, NoiseCase{kModeQpsk31, -2.0},
                                         NoiseCase{kModePsk63, 0.0}),
                         [](const testing::TestParamInfo<NoiseCase>& info) {
                             return mode_label(info.param.mode);
                         });

// Weak signals, three noisy copies each, where a coherent receiver stays well ahead of a differential
// one: this one makes about 8, 5 and 11 % errors here, a differential one with hard decisions into the
// QPSK31 decoder 12, 43 and 24 %.
struct WeakCase {
    ModeId mode;
    double snr_db;
    double max_percent;
};

class PskWeakSignal : public testing::TestWithParam<WeakCase> {};

TEST_P(PskWeakSignal, KeepsTheCharacterErrorsLow) {
    const WeakCase& p = GetParam();
    std::vector<int16_t> samples = psk_transmit(p.mode, 1200, kText);
    int errors = 0;
    for (const uint32_t seed : {1u, 2u, 3u}) {
        StationFixture rx;
        errors += char_errors(kText, psk_receive(rx, p.mode, 1200, add_noise(samples, p.snr_db, seed)));
    }
    const double percent = 100.0 * errors / (3.0 * static_cast<double>(kText.size()));
    EXPECT_LE(percent, p.max_percent) << mode_label(p.mode) << " at " << p.snr_db << " dB";
}

INSTANTIATE_TEST_SUITE_P(Modes, PskWeakSignal,
                         testing::Values(WeakCase{kModeBpsk31, -13.0, 10.0},
                                         WeakCase{kModeQpsk31, -13.0, 10.0},
                                         WeakCase{kModePsk63, -10.0, 16.0}),
                         [](const testing::TestParamInfo<WeakCase>& info) {
                             return mode_label(info.param.mode);
                         });

// A QPSK31 transmission ends in a plain carrier, which noise this strong hits now and then; the last
// character, whose bits reach the decoder just before it, must come through all the same (a receiver
// that hands the decoder a plain run cut short by a hit loses it in about a third of the copies at
// -10 dB and over half at -12 dB).
struct EndCase {
    double snr_db;
    int max_lost;  // of 40 noisy copies
};

class PskEndOfText : public testing::TestWithParam<EndCase> {};

TEST_P(PskEndOfText, QpskLastCharacterSurvivesNoiseOnThePostamble) {
    const EndCase& p = GetParam();
    const std::u16string text = u"PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS 2468";
    const std::vector<int16_t> samples = psk_transmit(kModeQpsk31, 1200, text);
    int lost = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        StationFixture rx;
        const std::u16string got = psk_receive(rx, kModeQpsk31, 1200, add_noise(samples, p.snr_db, seed));
        if (got.find(u"S 2468") == std::u16string::npos) ++lost;
    }
    EXPECT_LE(lost, p.max_lost) << p.snr_db << " dB";
}

INSTANTIATE_TEST_SUITE_P(Snr, PskEndOfText, testing::Values(EndCase{-10.0, 2}, EndCase{-12.0, 6}),
                         [](const testing::TestParamInfo<EndCase>& info) {
                             return "minus" + std::to_string(static_cast<int>(-info.param.snr_db)) + "dB";
                         });

// ---- Automatic frequency control --------------------------------------------------------------

struct AfcCase {
    ModeId mode;
    double offset_hz;
    bool tx_lock;
};

class PskAfc : public testing::TestWithParam<AfcCase> {};

TEST_P(PskAfc, PullsInAnOffsetSignalAndMovesTxFreqUnlessLocked) {
    const AfcCase& p = GetParam();
    const std::vector<int16_t> samples = psk_transmit(p.mode, 1500, kText);
    StationFixture rx;
    const int32_t start = static_cast<int32_t>(std::lround((1500 + p.offset_hz) * 16));
    Channel& channel = psk_receiver(rx, p.mode, 1500 + p.offset_hz, [&](Channel& c) {
        c.afc = true;
        channel_set_tx_lock(c, p.tx_lock);
    });
    // The control steps by about 4 units (8 for BPSK63) per symbol and reacts two to three symbols
    // late, so a locked loop dithers by a few steps around the signal; judge it block by block
    // while the signal lasts, after two seconds of pull-in.
    const int32_t step = p.mode == kModePsk63 ? 8 : 4;
    std::vector<int16_t> block(kBlockSamples);
    std::vector<int32_t> seen;
    std::size_t at = 0;
    for (; at + kBlockSamples <= samples.size(); at += kBlockSamples) {
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(at), kBlockSamples, block.begin());
        rx.feed(block.data());
        if (at < 8 * kBlockSamples) continue;
        seen.push_back(channel.rx_freq);
        EXPECT_NEAR(channel.rx_freq, 24000, 4 * step) << "at sample " << at;
        EXPECT_EQ(channel.tx_freq, p.tx_lock ? start : channel.rx_freq);
    }
    ASSERT_GT(seen.size(), 10u);
    double mean = 0.0;
    for (int32_t f : seen) mean += f;
    mean /= static_cast<double>(seen.size());
    EXPECT_NEAR(mean, 24000.0, step);

    feed_samples(rx, std::vector<int16_t>(samples.begin() + static_cast<std::ptrdiff_t>(at), samples.end()));
    for (int b = 0; b < 12; ++b) rx.feed();
    const std::u16string text = rx.rx_text(channel);
    EXPECT_TRUE(text.ends_with(kText)) << std::string(text.begin(), text.end());
    EXPECT_LE(text.size(), kText.size() + 1) << std::string(text.begin(), text.end());
}

INSTANTIATE_TEST_SUITE_P(Modes, PskAfc,
                         testing::Values(AfcCase{kModeBpsk31, 4, false}, AfcCase{kModeBpsk31, -4, true},
                                         AfcCase{kModeQpsk31, 3, false}, AfcCase{kModeQpsk31, -3, true},
                                         AfcCase{kModePsk63, 8, false}, AfcCase{kModePsk63, -8, true}),
                         [](const testing::TestParamInfo<AfcCase>& info) {
                             const int hz = static_cast<int>(info.param.offset_hz);
                             return std::string(mode_label(info.param.mode)) + (hz < 0 ? "_minus" : "_plus") +
                                    std::to_string(hz < 0 ? -hz : hz) + "Hz" +
                                    (info.param.tx_lock ? "_txlock" : "");
                         });

// From half the baud rate away, either side, the preamble is ambiguous (one of its two tones sits on
// the dial) but the data are not: AFC ends on the signal and only the first characters may be lost.
class PskAfcEdge : public testing::TestWithParam<std::tuple<ModeId, int>> {};

TEST_P(PskAfcEdge, PullsInFromHalfTheBaudRate) {
    const auto [mode, side] = GetParam();
    const double half_baud = mode == kModePsk63 ? 31.25 : 15.625;
    const std::vector<int16_t> samples = psk_transmit(mode, 1500, kText);
    StationFixture rx;
    Channel& channel = psk_receiver(rx, mode, 1500 + side * half_baud, [](Channel& c) { c.afc = true; });
    feed_samples(rx, samples);
    for (int b = 0; b < 12; ++b) rx.feed();
    const std::u16string text = rx.rx_text(channel);
    EXPECT_TRUE(text.ends_with(kText.substr(8))) << std::string(text.begin(), text.end());
    EXPECT_NEAR(channel.rx_freq, 24000, 8) << "1/16 Hz";
}

INSTANTIATE_TEST_SUITE_P(Modes, PskAfcEdge,
                         testing::Combine(testing::Values(kModeBpsk31, kModeQpsk31, kModePsk63),
                                          testing::Values(-1, 1)),
                         [](const testing::TestParamInfo<std::tuple<ModeId, int>>& info) {
                             return std::string(mode_label(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) < 0 ? "_below" : "_above");
                         });

// QPSK31's phase loop also holds a signal a quarter of the baud rate (7.8 Hz) away, where every symbol
// turns one point more; started 8 Hz off in noise, the receiver must not settle there but end on the
// signal, from either side, and print the text once it has.
TEST(PskAfcNoise, QpskEightHertzOffEndsOnTheSignal) {
    std::u16string text;
    for (int i = 0; i < 6; ++i) text += kText + u" ";
    const std::vector<int16_t> clean = psk_transmit(kModeQpsk31, 1500, text);
    for (const auto& [offset, snr_db, seed] : {std::tuple{8.0, -5.0, 3u}, std::tuple{-8.0, -5.0, 4u}, std::tuple{8.0, -7.0, 5u}}) {
        StationFixture rx;
        Channel& channel = psk_receiver(rx, kModeQpsk31, 1500 + offset, [](Channel& c) { c.afc = true; });
        feed_samples(rx, add_noise(clean, snr_db, seed));
        for (int b = 0; b < 12; ++b) rx.feed();
        const std::u16string got = rx.rx_text(channel);
        const std::string what = std::to_string(offset) + " Hz at " + std::to_string(snr_db) + " dB";
        EXPECT_NEAR(channel.rx_freq, 24000, 4) << what << " (1/16 Hz)";
        EXPECT_LE(char_errors(kText, got.substr(got.size() > kText.size() + 8 ? got.size() - kText.size() - 8 : 0)), 2)
            << what << ": " << std::string(got.begin(), got.end());
    }
}

// ---- Squelch ----------------------------------------------------------------------------------

std::vector<int16_t> carrier(double freq_hz, int count, double amplitude) {
    std::vector<int16_t> out(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n)
        out[static_cast<std::size_t>(n)] = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2.0 * std::numbers::pi * freq_hz * n / 8000.0)));
    return out;
}

TEST(PskSquelch, OpensOnThePreambleAndClosesOnAPlainCarrier) {
    std::vector<int16_t> samples = psk_transmit(kModeBpsk31, 1500, kText);
    const std::vector<int16_t> tone = carrier(1500, 3 * 8000, 8000);
    samples.insert(samples.end(), tone.begin(), tone.end());
    StationFixture rx;
    Channel& channel = psk_receiver(rx, kModeBpsk31, 1500, [](Channel& c) {
        c.squelch_on = true;
        c.squelch_level = 50;
    });
    PskModem& m = psk_state(channel);
    // The first 8000 samples hold the fade-in and 30 reversals.
    feed_samples(rx, std::vector<int16_t>(samples.begin(), samples.begin() + 8000));
    EXPECT_EQ(m.dcd, 1);
    EXPECT_GT(m.rx.squelch_q, 32000);
    feed_samples(rx, std::vector<int16_t>(samples.begin() + 8000, samples.end()));
    EXPECT_EQ(rx.rx_text(channel), kText);
    EXPECT_EQ(m.dcd, 0);
}

// Every transmission comes through whole when the squelch closes on its postamble, also in QPSK31,
// whose decoder delivers each bit some 60 symbols after it was received.
class PskSquelchOvers : public testing::TestWithParam<ModeId> {};

TEST_P(PskSquelchOvers, ConsecutiveTransmissionsArriveWhole) {
    const ModeId mode = GetParam();
    std::vector<int16_t> samples = psk_transmit(mode, 1500, u"first over ends here ");
    samples.insert(samples.end(), 2 * 8000, 0);
    const std::vector<int16_t> second = psk_transmit(mode, 1500, u"SECOND OVER ");
    samples.insert(samples.end(), second.begin(), second.end());
    StationFixture rx;
    const std::u16string text = psk_receive(rx, mode, 1500, samples, [](Channel& c) { c.squelch_on = true; });
    EXPECT_EQ(text, u"first over ends here SECOND OVER ") << mode_label(mode);
}

INSTANTIATE_TEST_SUITE_P(Modes, PskSquelchOvers, testing::Values(kModeBpsk31, kModeQpsk31, kModePsk63),
                         [](const testing::TestParamInfo<ModeId>& info) { return mode_label(info.param); });

TEST(PskSquelch, FullLevelPassesOnlyThePreamble) {
    const std::vector<int16_t> samples = psk_transmit(kModeBpsk31, 1500, kText);
    StationFixture rx;
    const std::u16string text = psk_receive(rx, kModeBpsk31, 1500, samples, [](Channel& c) {
        c.squelch_on = true;
        c.squelch_level = 100;
    });
    EXPECT_EQ(text, u"");
}

TEST(PskSquelch, KeepsNoiseOutOfTheReceivePane) {
    std::vector<int16_t> noise(10 * 8000);
    std::mt19937 rng(99);
    std::normal_distribution<double> gauss(0.0, 3000.0);
    for (auto& s : noise) s = static_cast<int16_t>(std::lround(gauss(rng)));
    for (const bool squelch : {false, true}) {
        StationFixture rx;
        const std::u16string text = psk_receive(rx, kModeBpsk31, 1500, noise, [&](Channel& c) {
            c.squelch_on = squelch;
            c.squelch_level = 50;
        });
        if (squelch) {
            EXPECT_EQ(text, u"");
        } else {
            EXPECT_GT(text.size(), 5u);  // without the squelch the noise prints characters
        }
    }
}

}  // namespace
}  // namespace vantorelle
