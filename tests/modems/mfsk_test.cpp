#include "modems/mfsk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "fakes/station_fixture.h"
#include "modems/mfsk_varicode.h"
#include "modems/psk_harness.h"
#include "station/station.h"
#include "trx/trx.h"

namespace vantorelle {
namespace {

// The two modes as an independent table: what the air and the receiver must show.
struct Mode {
    ModeId id;
    const char* label;
    int32_t symbol_len;
    int32_t bits;
    double spacing_hz;
    int32_t stages;           // interleaver depth
    double lowest_offset_hz;  // tone 0 below the channel frequency: the tones are centred on it
};

constexpr Mode kMfsk16{kModeMfsk16, "MFSK16", 512, 4, 15.625, 10, 117.1875};
constexpr Mode kMfsk8{kModeMfsk8, "MFSK8", 1024, 5, 7.8125, 5, 121.09375};
constexpr Mode kModes[] = {kMfsk16, kMfsk8};

std::string narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out += c >= 32 && c < 127 ? static_cast<char>(c) : '.';
    return out;
}

MfskModem& mfsk_state(Channel& channel) {
    return dynamic_cast<MfskModem&>(*channel.modem);
}

const std::u16string kText =
    u"CQ CQ de test: the quick brown fox jumps over the lazy dog 0123456789 -?:()$'!&/=+.,\r\nRYRYRY 73";

// ---- Varicode -----------------------------------------------------------------------------------

TEST(MfskVaricode, EveryWordIsSelfDelimitingAndLooksUpToItsCharacter) {
    for (int ch = 0; ch < 256; ++ch) {
        const std::string bits = mfsk_varicode_bits(ch);
        EXPECT_GE(bits.size(), 3u) << ch;
        EXPECT_LE(bits.size(), 12u) << ch;
        EXPECT_TRUE(bits.starts_with('1') && bits.ends_with("00")) << ch << " " << bits;
        EXPECT_EQ(bits.find("001"), std::string::npos) << ch << " " << bits;
        EXPECT_EQ(mfsk_varicode_lookup(static_cast<uint32_t>(std::stoul(bits, nullptr, 2))), ch) << bits;
    }
    EXPECT_STREQ(mfsk_varicode_bits(' '), "100");
    EXPECT_STREQ(mfsk_varicode_bits('e'), "1000");
    EXPECT_STREQ(mfsk_varicode_bits(0x141), mfsk_varicode_bits('A'));  // low 8 bits
    EXPECT_EQ(mfsk_varicode_lookup(0), -1);
    EXPECT_EQ(mfsk_varicode_lookup(1), -1);
    EXPECT_EQ(mfsk_varicode_lookup(0b1001), -1);
}

// ---- Interleaver --------------------------------------------------------------------------------

class MfskInterleaving : public testing::TestWithParam<Mode> {};

// An interleaver and a deinterleaver of the same shape restore every group stages × (size − 1) groups
// later; on the way each element i travels stages × i groups late.
TEST_P(MfskInterleaving, DeinterleaverRestoresTheGroupsAfterTheFixedDelay) {
    const Mode& p = GetParam();
    const int32_t size = p.bits;
    MfskInterleaver tx = mfsk_interleaver(size, p.stages, 0);
    MfskInterleaver rx = mfsk_interleaver(size, p.stages, 1);
    const int32_t delay = p.stages * (size - 1);
    std::vector<std::vector<uint8_t>> sent;
    uint32_t lcg = 12345;
    for (int t = 0; t < 200; ++t) {
        std::vector<uint8_t> group(static_cast<std::size_t>(size));
        for (uint8_t& v : group) {
            lcg = lcg * 1103515245u + 12345u;
            v = static_cast<uint8_t>(lcg >> 24);
        }
        sent.push_back(group);
        std::vector<uint8_t> on_air = group;
        mfsk_interleave(tx, on_air.data());
        // Element i on the air is element i of the group sent stages × i groups earlier.
        for (int32_t i = 0; i < size; ++i) {
            const int from = t - p.stages * i;
            const uint8_t expected =
                from >= 0 ? sent[static_cast<std::size_t>(from)][static_cast<std::size_t>(i)] : 0;
            ASSERT_EQ(on_air[static_cast<std::size_t>(i)], expected) << "group " << t << " element " << i;
        }
        mfsk_interleave(rx, on_air.data());
        if (t >= delay) {
            ASSERT_EQ(on_air, sent[static_cast<std::size_t>(t - delay)]) << "group " << t;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, MfskInterleaving, testing::ValuesIn(kModes),
                         [](const testing::TestParamInfo<Mode>& info) { return info.param.label; });

// ---- Construction -------------------------------------------------------------------------------

class MfskConstruction : public testing::TestWithParam<Mode> {};

TEST_P(MfskConstruction, BuildsTheModeParametersAndTables) {
    const Mode& p = GetParam();
    StationFixture st;
    Channel& channel = st.current();
    channel_set_mode(channel, p.id);
    const int32_t tones = 1 << p.bits;
    const int32_t n = p.symbol_len / 16;
    EXPECT_EQ(channel.bandwidth, static_cast<int32_t>(p.spacing_hz * 16) * (tones - 1));
    MfskModem& m = mfsk_state(channel);
    EXPECT_EQ(m.symbol_len, p.symbol_len);
    EXPECT_EQ(m.bits, p.bits);
    EXPECT_EQ(m.tones, tones);
    EXPECT_EQ(m.spacing, static_cast<int32_t>(p.spacing_hz * 16));
    EXPECT_EQ(m.n, n);
    EXPECT_EQ(m.ring.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(m.coefs.size(), static_cast<std::size_t>(tones * n));
    ASSERT_TRUE(m.filter && m.decoder_a && m.decoder_b && m.encoder);
    EXPECT_EQ(m.filter->length, 127);
    EXPECT_EQ(m.filter->decimation, 16);
    EXPECT_EQ(m.decoder_a->depth, 45);
    EXPECT_EQ(m.decoder_b->chunk, 1);
    EXPECT_EQ(m.rx_interleaver.stages, p.stages);
    EXPECT_EQ(m.rx_interleaver.direction, 1);
    EXPECT_EQ(m.tx_interleaver.direction, 0);
    // No tone's coefficients sum to more than 32767 in either component; a zero is stored as -1.
    for (int32_t t = 0; t < tones; ++t) {
        int32_t sum_re = 0;
        int32_t sum_im = 0;
        for (int32_t j = 0; j < n; ++j) {
            sum_re += std::abs(m.coefs[static_cast<std::size_t>(t * n + j)].re);
            sum_im += std::abs(m.coefs[static_cast<std::size_t>(t * n + j)].im);
        }
        EXPECT_LE(sum_re, 32767 + n) << t;  // rounding may add half a unit per entry
        EXPECT_LE(sum_im, 32767 + n) << t;
    }
    const int32_t dc_tone = -m.bin_offset;
    ASSERT_GE(dc_tone, 0);
    EXPECT_EQ(m.coefs[static_cast<std::size_t>(dc_tone * n)].re, (32767 + n / 2) / n);
    EXPECT_EQ(m.coefs[static_cast<std::size_t>(dc_tone * n)].im, -1);
}

INSTANTIATE_TEST_SUITE_P(Modes, MfskConstruction, testing::ValuesIn(kModes),
                         [](const testing::TestParamInfo<Mode>& info) { return info.param.label; });

TEST(MfskLifecycle, OtherModesGetNothingAndDestroyClearsTheSlots) {
    StationFixture st;
    Channel& channel = st.current();
    channel_set_mode(channel, kModeMfsk16);
    ASSERT_NE(dynamic_cast<MfskModem*>(channel.modem.get()), nullptr);
    destroy_and_expect_cleared(channel);

    channel.mode = kModeBpsk31;
    EXPECT_FALSE(mfsk_create(channel));
    EXPECT_EQ(channel.modem, nullptr);
    EXPECT_EQ(channel.modem_ops.rx_process, nullptr);
}

// ---- What goes on the air -----------------------------------------------------------------------

// The magnitude at `f` over one symbol, by a floating-point DFT.
double air_magnitude(const std::vector<int16_t>& s, std::size_t from, const Mode& p, double f) {
    std::complex<double> acc{};
    for (int32_t i = 0; i < p.symbol_len; ++i)
        acc += static_cast<double>(s[from + static_cast<std::size_t>(i)]) *
               std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(i) / 8000.0);
    return std::abs(acc);
}

// The strongest of the mode's tones over one symbol.
int air_tone(const std::vector<int16_t>& s, std::size_t from, const Mode& p, double lowest_hz) {
    int best = -1;
    double best_mag = -1;
    for (int t = 0; t < (1 << p.bits); ++t) {
        const double mag = air_magnitude(s, from, p, lowest_hz + t * p.spacing_hz);
        if (mag > best_mag) {
            best_mag = mag;
            best = t;
        }
    }
    return best;
}

struct AirCase {
    Mode mode;
    bool reverse;
};

class MfskOnAir : public testing::TestWithParam<AirCase> {};

// An empty text: the preamble, CR STX CR, one idle sequence (the end marker stops it at once),
// CR EOT CR and the 108-bit tail: 238 data bits, 476 code bits, whole symbols only.
TEST_P(MfskOnAir, SendsThePreambleOnToneZeroAndWholeSymbolsWithContinuousPhase) {
    const Mode& p = GetParam().mode;
    const bool reverse = GetParam().reverse;
    const std::vector<int16_t> s = psk_transmit(p.id, 1500, u"", [&](Channel& c) { c.reverse = reverse; });
    const std::size_t symbols = 476 / static_cast<std::size_t>(p.bits);
    EXPECT_EQ(s.size(), symbols * static_cast<std::size_t>(p.symbol_len));
    const double lowest = 1500 - p.lowest_offset_hz;
    const int first = reverse ? (1 << p.bits) - 1 : 0;
    const std::size_t preamble = 64 / static_cast<std::size_t>(p.bits);  // whole symbols of zero code bits
    for (std::size_t k = 0; k < preamble; ++k)
        EXPECT_EQ(air_tone(s, k * static_cast<std::size_t>(p.symbol_len), p, lowest), first)
            << "symbol " << k;
    const double top = lowest + ((1 << p.bits) - 1) * p.spacing_hz;
    // On the tone itself, not a fraction of a spacing beside it: the tones are centred on the channel.
    const double f0 = reverse ? top : lowest;
    const double quarter = p.spacing_hz / 4;
    EXPECT_GT(air_magnitude(s, 0, p, f0), air_magnitude(s, 0, p, f0 - quarter));
    EXPECT_GT(air_magnitude(s, 0, p, f0), air_magnitude(s, 0, p, f0 + quarter));
    EXPECT_DOUBLE_EQ((lowest + top) / 2, 1500.0);
    // Continuous phase: no step between samples beyond what the highest tone makes at half scale.
    const double bound = 8191.5 * 2.0 * std::numbers::pi * top / 8000.0 + 4.0;
    int worst = 0;
    for (std::size_t i = 1; i < s.size(); ++i) worst = std::max(worst, std::abs(s[i] - s[i - 1]));
    EXPECT_LE(worst, bound);
}

INSTANTIATE_TEST_SUITE_P(Modes, MfskOnAir,
                         testing::Values(AirCase{kMfsk16, false}, AirCase{kMfsk16, true},
                                         AirCase{kMfsk8, false}, AirCase{kMfsk8, true}),
                         [](const testing::TestParamInfo<AirCase>& info) {
                             return std::string(info.param.mode.label) +
                                    (info.param.reverse ? "_reverse" : "");
                         });

// Below 117.1875 Hz tone 0 is clamped to 0 Hz: the zero preamble is silence.
TEST(MfskOnAir, ToneZeroSitsAtZeroHertzBelowTheLowestChannelFrequency) {
    const std::vector<int16_t> s = psk_transmit(kModeMfsk16, 100, u"");
    ASSERT_GE(s.size(), 16u * 512u);
    for (std::size_t i = 0; i < 16u * 512u; ++i) ASSERT_EQ(s[i], 0) << i;
}

// ---- Round trips --------------------------------------------------------------------------------

struct TripCase {
    Mode mode;
    double freq_hz;
    bool reverse;
};

class MfskRoundTrip : public testing::TestWithParam<TripCase> {};

TEST_P(MfskRoundTrip, DecodesWhatWasSent) {
    const TripCase& p = GetParam();
    const ChannelSetup setup = [&](Channel& c) { c.reverse = p.reverse; };
    std::u16string echo;
    const std::vector<int16_t> samples = psk_transmit(p.mode.id, p.freq_hz, kText, setup, &echo);
    EXPECT_NE(echo.find(kText), std::u16string::npos) << narrow(echo);
    StationFixture rx;
    const std::u16string text = psk_receive(rx, p.mode.id, p.freq_hz, samples, setup);
    EXPECT_NE(text.find(kText), std::u16string::npos) << narrow(text);
}

std::vector<TripCase> trip_cases() {
    std::vector<TripCase> cases;
    for (const Mode& m : kModes)
        for (const double f : {500.0, 1500.0, 2600.0})
            for (const bool reverse : {false, true}) cases.push_back({m, f, reverse});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Modes, MfskRoundTrip, testing::ValuesIn(trip_cases()),
                         [](const testing::TestParamInfo<TripCase>& info) {
                             return std::string(info.param.mode.label) + "_" +
                                    std::to_string(static_cast<int>(info.param.freq_hz)) +
                                    (info.param.reverse ? "_reverse" : "");
                         });

class MfskReceive : public testing::TestWithParam<Mode> {};

// Characters beyond 8 bits go out as their low byte; the wrong sideband decodes nothing useful.
TEST_P(MfskReceive, SendsWideCharactersAsTheirLowByteAndNeedsTheRightSideband) {
    const Mode& p = GetParam();
    const std::vector<int16_t> samples = psk_transmit(p.id, 1200, u"x\u0141\u0262yz " + kText);
    StationFixture rx;
    const std::u16string text = psk_receive(rx, p.id, 1200, samples);
    EXPECT_NE(text.find(u"xAbyz " + kText), std::u16string::npos) << narrow(text);
    StationFixture wrong;
    const std::u16string garbled =
        psk_receive(wrong, p.id, 1200, samples, [](Channel& c) { c.reverse = true; });
    EXPECT_GT(char_errors(kText, garbled), static_cast<int>(kText.size()) / 2) << narrow(garbled);
}

// Moderate noise, some 4 dB above where errors begin: the text must come through intact. The signal
// is scaled down first so that the noise is not clipped.
TEST_P(MfskReceive, DecodesThroughNoise) {
    const Mode& p = GetParam();
    std::vector<int16_t> samples = psk_transmit(p.id, 1000, kText);
    for (int16_t& v : samples) v = static_cast<int16_t>(v / 4);
    samples.insert(samples.begin(), 4000, 0);  // half a second of noise before the signal
    for (const uint32_t seed : {21u, 22u, 23u}) {
        StationFixture rx;
        const std::u16string text = psk_receive(rx, p.id, 1000, add_noise(samples, -8.0, seed));
        EXPECT_EQ(char_errors(kText, text), 0) << "seed " << seed << ": " << narrow(text);
    }
}

// AFC moves a receiver tuned 2 Hz off toward the signal (and the transmit frequency with it); a squelch
// level no signal reaches shows nothing and stops the AFC.
TEST_P(MfskReceive, AfcFollowsTheSignalAndTheSquelchLevelGatesTextAndAfc) {
    const Mode& p = GetParam();
    const std::vector<int16_t> samples = psk_transmit(p.id, 1000, kText);
    const int32_t offset = 32;  // 2 Hz in 1/16 Hz
    {
        StationFixture rx;
        Channel& channel = psk_receiver(rx, p.id, 1002, [](Channel& c) {
            c.afc = true;
            c.squelch_on = true;
            c.squelch_level = 30;
        });
        feed_samples(rx, samples);
        EXPECT_NE(rx.rx_text(channel).find(kText), std::u16string::npos) << narrow(rx.rx_text(channel));
        EXPECT_LT(std::abs(channel.rx_freq - 16000), offset) << channel.rx_freq;  // a slow loop: part way
        EXPECT_EQ(channel.tx_freq, channel.rx_freq);
    }
    {
        StationFixture rx;
        Channel& channel = psk_receiver(rx, p.id, 1002, [](Channel& c) {
            c.afc = true;
            c.squelch_on = true;
            c.squelch_level = 101;
        });
        feed_samples(rx, samples);
        EXPECT_EQ(rx.rx_text(channel), u"");
        EXPECT_EQ(channel.rx_freq, 16000 + offset);
    }
}

// Silence keeps choosing tone 0 with soft bits that carry nothing: the squelch hides what the decoder
// makes of them, and the clock stays on its nominal step (no timing correction).
TEST_P(MfskReceive, SilenceIsSquelchedAndLeavesTheClockAlone) {
    const Mode& p = GetParam();
    StationFixture rx;
    Channel& channel = psk_receiver(rx, p.id, 1500, [](Channel& c) { c.squelch_on = true; });
    for (int b = 0; b < 20; ++b) rx.feed();
    EXPECT_EQ(rx.rx_text(channel), u"");
    const MfskModem& m = mfsk_state(channel);
    EXPECT_EQ(m.cur_tone, 0);
    EXPECT_GT(m.timing, 0);
    EXPECT_LE(m.timing, p.symbol_len);
    EXPECT_EQ(m.timing % 16, 0);
}

// Wherever in a symbol the signal begins, the receiver finds the symbol boundaries and copies all of it.
TEST_P(MfskReceive, FindsTheSymbolTimingWhereverTheSignalStarts) {
    const Mode& p = GetParam();
    const std::vector<int16_t> signal = psk_transmit(p.id, 1000, kText);
    for (const int32_t lead : {1, 129, p.symbol_len / 2 + 3, p.symbol_len - 16}) {
        std::vector<int16_t> samples(static_cast<std::size_t>(lead), 0);
        samples.insert(samples.end(), signal.begin(), signal.end());
        StationFixture rx;
        const std::u16string text = psk_receive(rx, p.id, 1000, samples);
        EXPECT_NE(text.find(kText), std::u16string::npos) << lead << " samples late: " << narrow(text);
    }
}

struct WeakCase {
    Mode mode;
    double snr_db;  // where the receiver must still copy within 1 % (the simple receiver fails here)
};

class MfskWeakSignal : public testing::TestWithParam<WeakCase> {};

TEST_P(MfskWeakSignal, CopiesNearTheLimit) {
    const WeakCase& p = GetParam();
    const std::vector<int16_t> samples = psk_transmit(p.mode.id, 1000, kText);
    for (const uint32_t seed : {31u, 32u}) {
        StationFixture rx;
        const std::u16string text = psk_receive(rx, p.mode.id, 1000, add_noise(samples, p.snr_db, seed));
        EXPECT_LE(char_errors(kText, text), 1) << "seed " << seed << ": " << narrow(text);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, MfskWeakSignal,
                         testing::Values(WeakCase{kMfsk16, -13}, WeakCase{kMfsk8, -15}),
                         [](const testing::TestParamInfo<WeakCase>& info) { return info.param.mode.label; });

// AFC pulls in from nearly half a spacing, where the nearest tone is still the right one, and from a
// whole spacing, where the signal sits on our tones one place along, on either side; it ends on the signal.
TEST_P(MfskReceive, AfcPullsInFromUpToASpacingAway) {
    const Mode& p = GetParam();
    const std::vector<int16_t> samples = psk_transmit(p.id, 1000, kText + u" " + kText);
    for (const double spacings : {-1.0, -0.45, 0.45, 1.0}) {
        StationFixture rx;
        Channel& channel =
            psk_receiver(rx, p.id, 1000 + spacings * p.spacing_hz, [](Channel& c) { c.afc = true; });
        feed_samples(rx, samples);
        const std::u16string text = rx.rx_text(channel);
        // A whole spacing off, the start is lost until the grid shows it; the second copy must be whole.
        EXPECT_NE(text.find(kText), std::u16string::npos) << spacings << " spacings: " << narrow(text);
        EXPECT_NEAR(channel.rx_freq / 16.0, 1000, 0.25) << spacings << " spacings";
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, MfskReceive, testing::ValuesIn(kModes),
                         [](const testing::TestParamInfo<Mode>& info) { return info.param.label; });

// With nothing to send the transmitter idles, then sends text typed meanwhile; TX stop ends it.
TEST(MfskTransmit, IdlesUntilTextArrivesThenEnds) {
    StationFixture tx;
    Channel& channel = tx.current();
    channel_set_mode(channel, kModeMfsk16);
    channel_retune(channel, 24000);
    channel_send(channel);
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(tx.audio.finish_output_buffer());
        tx.audio.deliver_all();
    }
    channel_append_tx_text(channel, kText);
    channel_tx_stop(channel);
    tx.audio.play_out();
    EXPECT_EQ(channel.state, kReceive);
    std::vector<int16_t> samples;
    for (const auto& buffer : tx.audio.written) samples.insert(samples.end(), buffer.begin(), buffer.end());
    StationFixture rx;
    const std::u16string text = psk_receive(rx, kModeMfsk16, 1500, samples);
    EXPECT_NE(text.find(kText), std::u16string::npos) << narrow(text);
}

// With an ATS3 transceiver every symbol goes out as a signalling word lasting the symbol, not as a tone.
TEST(MfskTransmit, Ats3SendsOneWordPerSymbolInsteadOfTones) {
    for (const int32_t type : {kTrxAts3Bell202, kTrxAts3Manchester}) {
        const std::vector<int16_t> audio = psk_transmit(kModeMfsk16, 1500, u"");
        const std::vector<int16_t> words =
            psk_transmit(kModeMfsk16, 1500, u"", [type](Channel& c) { c.station->trx.type = type; });
        // The symbols last as long as the tones did; the announcement and closing frames come on top.
        EXPECT_GE(words.size(), audio.size()) << type;
        EXPECT_LT(words.size(), audio.size() + 8000) << type;
        EXPECT_NE(words, audio) << type;
    }
}

}  // namespace
}  // namespace vantorelle
