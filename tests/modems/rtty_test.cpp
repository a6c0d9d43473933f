#include "modems/rtty.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "fakes/station_fixture.h"
#include "modems/baudot.h"
#include "modems/psk_harness.h"

namespace vantorelle {
namespace {

constexpr int32_t L = kBaudotLetters;
constexpr int32_t F = kBaudotFigures;

// The four variants as an independent table: what the air and the receiver must show.
struct Variant {
    int32_t submode;
    const char* label;
    double baud;
    double shift_hz;
    int32_t bit_len;   // samples
    int32_t stop_len;  // samples
    bool usos;
    int32_t decimation;
};

constexpr Variant kHam45_170{kRttyHam45Shift170, "Ham45_170", 45.45, 170, 176, 264, true, 11};
constexpr Variant kHam45_200{kRttyHam45Shift200, "Ham45_200", 45.45, 200, 176, 264, true, 11};
constexpr Variant kDwd50_85{kRttyDwd50Shift85, "Dwd50_85", 50, 85, 160, 240, false, 10};
constexpr Variant kDwd50_450{kRttyDwd50Shift450, "Dwd50_450", 50, 450, 160, 240, false, 10};
constexpr Variant kVariants[] = {kHam45_170, kHam45_200, kDwd50_85, kDwd50_450};

ChannelSetup variant_setup(const Variant& v, bool reverse) {
    return [v, reverse](Channel& c) {
        channel_set_submode(c, v.submode);
        c.reverse = reverse;
    };
}

RttyModem& rtty_state(Channel& channel) {
    return dynamic_cast<RttyModem&>(*channel.modem);
}

std::string narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

std::u16string upper(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return text;
}

// Nothing prints before the text or after it, where the signal steps into digital silence.
void expect_text(std::u16string_view received, std::u16string_view expected) {
    EXPECT_EQ(received, expected) << narrow(received);
}

// ---- Baudot code --------------------------------------------------------------------------------

struct EncodeCase {
    int32_t ch;
    int32_t expected;
};

class BaudotEncode : public testing::TestWithParam<EncodeCase> {};

TEST_P(BaudotEncode, FindsTheFirstCodeAndTheColumnsHoldingTheCharacter) {
    EXPECT_EQ(baudot_encode(GetParam().ch), GetParam().expected) << GetParam().ch;
}

INSTANTIATE_TEST_SUITE_P(
    Characters, BaudotEncode,
    testing::Values(EncodeCase{'A', 3 | L}, EncodeCase{'a', 3 | L}, EncodeCase{'z', 17 | L},
                    EncodeCase{'3', 1 | F}, EncodeCase{'\'', 5 | F}, EncodeCase{7, 11 | F},
                    EncodeCase{'=', 30 | F}, EncodeCase{0, 0 | L | F}, EncodeCase{'\n', 2 | L | F},
                    EncodeCase{'\r', 8 | L | F}, EncodeCase{' ', 4 | L | F}, EncodeCase{'H', 20 | L | F},
                    EncodeCase{'h', 20 | L | F}, EncodeCase{'#', -1}, EncodeCase{'%', -1},
                    EncodeCase{'@', -1}, EncodeCase{0xE9, -1}, EncodeCase{-1, -1}),
    [](const testing::TestParamInfo<EncodeCase>& info) {
        const int32_t ch = info.param.ch;
        const bool word = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (word) return "char_" + std::string(1, static_cast<char>(ch));
        return ch < 0 ? std::string("none") : "code" + std::to_string(ch);
    });

TEST(Baudot, EveryCodedCharacterDecodesBackInItsColumns) {
    int coded = 0;
    for (int32_t ch = 0; ch < 256; ++ch) {
        const int32_t e = baudot_encode(ch);
        if (e < 0) continue;
        ++coded;
        const int32_t printed = ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch;
        for (const int32_t column : {L, F}) {
            if ((e & column) == 0) continue;
            int32_t state = column;
            EXPECT_EQ(baudot_decode(state, e & kBaudotCodeMask, false), printed) << ch;
            EXPECT_EQ(state, column);
        }
    }
    // 26 letters in both cases, 25 figures besides H, and NUL, LF, CR and space.
    EXPECT_EQ(coded, 26 + 26 + 25 + 4);
}

struct DecodeCase {
    std::vector<int32_t> codes;
    bool usos;
    std::string printed;
    int32_t final_state;
};

class BaudotDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(BaudotDecode, FollowsTheShiftCodes) {
    const DecodeCase& p = GetParam();
    int32_t state = L;
    std::string printed;
    for (int32_t code : p.codes) {
        const int32_t ch = baudot_decode(state, code, p.usos);
        if (ch >= 0) printed += static_cast<char>(ch);
    }
    EXPECT_EQ(printed, p.printed);
    EXPECT_EQ(state, p.final_state);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, BaudotDecode,
    testing::Values(DecodeCase{{1, 27, 1, 31, 1}, true, "E3E", L},  // shift codes print nothing
                    DecodeCase{{27, 23, 4, 23}, true, "1 Q", L},    // a space unshifts
                    DecodeCase{{27, 23, 4, 23}, false, "1 1", F},   // ... only with usos
                    DecodeCase{{27, 20, 11, 8, 2}, true, "H\a\r\n", F},
                    DecodeCase{{27, 27, 31, 31, 0}, false, std::string(1, '\0'), L}),
    [](const testing::TestParamInfo<DecodeCase>& info) {
        std::string name = "codes";
        for (int32_t code : info.param.codes) name += "_" + std::to_string(code);
        return name + (info.param.usos ? "_usos" : "");
    });

// ---- Construction -------------------------------------------------------------------------------

struct BuildCase {
    int32_t submode;  // as set in the channel
    Variant variant;  // what it must build
};

class RttyConstruction : public testing::TestWithParam<BuildCase> {};

TEST_P(RttyConstruction, BuildsTheVariantAndWritesItBack) {
    const BuildCase& p = GetParam();
    StationFixture st;
    Channel& channel = st.current();
    channel_set_mode(channel, kModeRtty);
    channel_set_submode(channel, p.submode);
    const Variant& v = p.variant;
    EXPECT_EQ(channel.submode, v.submode);
    EXPECT_EQ(channel.bandwidth, static_cast<int32_t>(v.shift_hz * 16));
    RttyModem& m = rtty_state(channel);
    EXPECT_EQ(m.shift, static_cast<int32_t>(v.shift_hz * 16));
    EXPECT_EQ(m.bit_len, v.bit_len);
    EXPECT_EQ(m.stop_len, v.stop_len);
    EXPECT_EQ(m.usos, v.usos ? 1 : 0);
    // The tone integrators span exactly one bit, read 16 times a bit.
    EXPECT_EQ(m.rx.bit_len, v.bit_len);
    EXPECT_EQ(m.rx.step * kRttyUnitsPerBit, v.bit_len);
    EXPECT_EQ(m.rx_shift, L);  // rx_init ran
    EXPECT_EQ(m.tx_shift, L);
}

INSTANTIATE_TEST_SUITE_P(Submodes, RttyConstruction,
                         testing::Values(BuildCase{kRttyHam45Shift170, kHam45_170},
                                         BuildCase{kRttyHam45Shift200, kHam45_200},
                                         BuildCase{kRttyDwd50Shift85, kDwd50_85},
                                         BuildCase{kRttyDwd50Shift450, kDwd50_450}, BuildCase{0, kHam45_170},
                                         BuildCase{33021, kHam45_170}, BuildCase{33001, kHam45_170}),
                         [](const testing::TestParamInfo<BuildCase>& info) {
                             return "submode" + std::to_string(info.param.submode);
                         });

TEST(RttyLifecycle, DestroyClearsTheSlotsAndTheRecord) {
    StationFixture st;
    Channel& channel = st.current();
    channel_set_mode(channel, kModeRtty);
    ASSERT_NE(dynamic_cast<RttyModem*>(channel.modem.get()), nullptr);
    destroy_and_expect_cleared(channel);
}

// ---- What goes on the air -----------------------------------------------------------------------

// Non-coherent tone detection over each bit with a floating-point reference: 1 when the mark tone (the
// lower one, the upper one with reverse) is the stronger.
int air_bit(const std::vector<int16_t>& s, std::size_t from, int32_t len, const Variant& v, double freq_hz,
            bool reverse) {
    const double mark = freq_hz + (reverse ? 0.5 : -0.5) * v.shift_hz;
    const double space = freq_hz + (reverse ? -0.5 : 0.5) * v.shift_hz;
    std::complex<double> m{}, p{};
    for (int32_t i = 0; i < len; ++i) {
        const double t = static_cast<double>(from + static_cast<std::size_t>(i)) / 8000.0;
        const double x = s[from + static_cast<std::size_t>(i)];
        m += x * std::polar(1.0, -2.0 * std::numbers::pi * mark * t);
        p += x * std::polar(1.0, -2.0 * std::numbers::pi * space * t);
    }
    return std::abs(m) > std::abs(p) ? 1 : 0;
}

// Splits a transmission into its 20 preamble bits and character frames at the exact bit lengths,
// checking every start, stop and preamble bit; returns the codes.
std::vector<int32_t> air_codes(const std::vector<int16_t>& s, const Variant& v, double freq_hz,
                               bool reverse) {
    const std::size_t frame = 6 * static_cast<std::size_t>(v.bit_len) + static_cast<std::size_t>(v.stop_len);
    const std::size_t preamble = 20 * static_cast<std::size_t>(v.bit_len);
    EXPECT_GE(s.size(), preamble);
    EXPECT_EQ((s.size() - preamble) % frame, 0u) << "the transmission is not whole frames";
    for (std::size_t at = 0; at < preamble; at += static_cast<std::size_t>(v.bit_len))
        EXPECT_EQ(air_bit(s, at, v.bit_len, v, freq_hz, reverse), 1) << "preamble at " << at;
    std::vector<int32_t> codes;
    for (std::size_t at = preamble; at + frame <= s.size(); at += frame) {
        EXPECT_EQ(air_bit(s, at, v.bit_len, v, freq_hz, reverse), 0) << "start bit at " << at;
        int32_t code = 0;
        for (int i = 0; i < 5; ++i)
            code |=
                air_bit(s, at + static_cast<std::size_t>((i + 1) * v.bit_len), v.bit_len, v, freq_hz, reverse)
                << i;
        EXPECT_EQ(air_bit(s, at + 6 * static_cast<std::size_t>(v.bit_len), v.stop_len, v, freq_hz, reverse),
                  1)
            << "stop bit at " << at;
        codes.push_back(code);
    }
    return codes;
}

// The tone is keyed without phase jumps: no step between samples exceeds what the higher tone makes.
void expect_phase_continuous(const std::vector<int16_t>& s, const Variant& v, double freq_hz) {
    const double amplitude = 8191.5;  // half scale at the default volume
    const double bound = amplitude * 2.0 * std::numbers::pi * (freq_hz + v.shift_hz / 2) / 8000.0 + 4.0;
    int worst = 0;
    for (std::size_t n = 1; n < s.size(); ++n) worst = std::max(worst, std::abs(s[n] - s[n - 1]));
    EXPECT_LE(worst, bound);
}

struct AirCase {
    const char* name;
    Variant variant;
    bool reverse;
    std::u16string text;
    std::vector<int32_t> codes;  // after the LTRS that opens every transmission
    std::u16string echo;  // what the sender's receive pane shows after the new-line of the direction change
};

class RttyOnAir : public testing::TestWithParam<AirCase> {};

TEST_P(RttyOnAir, SendsPreambleAndFramesAndEchoesWhatAReceiverPrints) {
    const AirCase& p = GetParam();
    const double freq = 1200;
    std::u16string echo;
    const std::vector<int16_t> samples =
        psk_transmit(kModeRtty, freq, p.text, variant_setup(p.variant, p.reverse), &echo);
    std::vector<int32_t> codes{kBaudotLtrs};
    codes.insert(codes.end(), p.codes.begin(), p.codes.end());
    EXPECT_EQ(air_codes(samples, p.variant, freq, p.reverse), codes);
    expect_phase_continuous(samples, p.variant, freq);
    EXPECT_EQ(echo, p.echo.empty() ? u"" : u"\r\n" + p.echo) << narrow(echo);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RttyOnAir,
    testing::Values(
        // Unshift on space sends LTRS before every space, whatever the shift.
        AirCase{"HamLtrsBeforeSpace", kHam45_170, false, u"a b", {3, 31, 4, 25}, u"A B"},
        AirCase{"HamFigures", kHam45_170, false, u"1A", {27, 23, 31, 3}, u"1A"},
        AirCase{"HamFiguresAcrossSpace", kHam45_200, true, u"1 2", {27, 23, 31, 4, 27, 19}, u"1 2"},
        AirCase{"DwdSpaceAlone", kDwd50_85, false, u"a b", {3, 4, 25}, u"A B"},
        // FIGS again after a space, for receivers that unshift on space whatever the submode; characters
        // printed alike in both columns (CR, LF, H) do not settle it.
        AirCase{"DwdFiguresAcrossSpace", kDwd50_85, true, u"1 2", {27, 23, 4, 27, 19}, u"1 2"},
        AirCase{"DwdFiguresAcrossSpaceAndCr",
                kDwd50_450,
                false,
                u"1 \r\nH2 a",
                {27, 23, 4, 8, 2, 20, 27, 19, 4, 31, 3},
                u"1 \r\nH2 A"},
        // No code: skipped without echo; a character beyond 8 bits is not sent as its low byte ('A').
        AirCase{"Uncoded", kHam45_170, false, u"a#\u00e9\u0141%b", {3, 25}, u"AB"},
        AirCase{"CrLfInEitherShift",
                kDwd50_450,
                false,
                u"AB\r\n7\r\n",
                {3, 25, 8, 2, 27, 7, 8, 2},
                u"AB\r\n7\r\n"},
        AirCase{"BellAndH", kDwd50_450, true, u"\aH", {27, 11, 20}, u"H"},
        AirCase{"Empty", kHam45_170, false, u"", {}, u""}),
    [](const testing::TestParamInfo<AirCase>& info) { return info.param.name; });

// Whatever the submode, what goes on the air prints the same at a receiver that unshifts on space and at
// one that does not.
TEST(RttyOnAir, FiguresSurviveAReceiverThatUnshiftsOnSpaceInEverySubmode) {
    const std::u16string text = u"4 8 15 16 23 42 (URGENT)";
    for (const Variant& v : kVariants) {
        const std::vector<int16_t> samples = psk_transmit(kModeRtty, 1500, text, variant_setup(v, false));
        for (const bool usos : {true, false}) {
            int32_t state = L;
            std::string printed;
            for (const int32_t code : air_codes(samples, v, 1500, false)) {
                const int32_t ch = baudot_decode(state, code, usos);
                if (ch >= 0) printed += static_cast<char>(ch);
            }
            EXPECT_EQ(printed, narrow(text)) << v.label << (usos ? " unshifting" : " keeping the shift");
        }
    }
}

// With nothing to send the transmitter idles on LTRS, then picks up text typed meanwhile; after TX
// stop it ends right after the last frame.
TEST(RttyTransmit, IdlesOnLtrsUntilTextArrives) {
    const double freq = 1500;
    StationFixture tx;
    Channel& channel = tx.current();
    channel_set_mode(channel, kModeRtty);
    channel_retune(channel, 24000);
    channel_send(channel);
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(tx.audio.finish_output_buffer());
        tx.audio.deliver_all();
    }
    channel_append_tx_text(channel, u"RY");
    channel_tx_stop(channel);
    tx.audio.play_out();
    EXPECT_EQ(channel.state, kReceive);
    std::vector<int16_t> samples;
    for (const auto& buffer : tx.audio.written) samples.insert(samples.end(), buffer.begin(), buffer.end());

    const std::vector<int32_t> codes = air_codes(samples, kHam45_170, freq, false);
    ASSERT_GE(codes.size(), 6u);  // the opening LTRS and idle ones before the text
    EXPECT_EQ(std::vector<int32_t>(codes.end() - 2, codes.end()), (std::vector<int32_t>{10, 21}));
    EXPECT_EQ(std::vector<int32_t>(codes.begin(), codes.end() - 2),
              std::vector<int32_t>(codes.size() - 2, 31));
    StationFixture rx;
    EXPECT_TRUE(psk_receive(rx, kModeRtty, freq, samples).starts_with(u"RY"));
}

// ---- Round trips --------------------------------------------------------------------------------

const std::u16string kText =
    u"CQ CQ de test: the quick brown fox jumps over the lazy dog 0123456789 -?:()$'!&/=+.,\r\nRYRYRY 73";

struct TripCase {
    Variant variant;
    double freq_hz;
    bool reverse;
};

class RttyRoundTrip : public testing::TestWithParam<TripCase> {};

TEST_P(RttyRoundTrip, DecodesWhatWasSentInCapitals) {
    const TripCase& p = GetParam();
    const ChannelSetup setup = variant_setup(p.variant, p.reverse);
    const std::vector<int16_t> samples = psk_transmit(kModeRtty, p.freq_hz, kText, setup);
    StationFixture rx;
    const std::u16string text = psk_receive(rx, kModeRtty, p.freq_hz, samples, setup);
    expect_text(text, upper(kText));
}

std::vector<TripCase> trip_cases() {
    std::vector<TripCase> cases;
    for (const Variant& v : kVariants)
        for (const double f : {700.0, 1500.0, 2400.0})
            for (const bool reverse : {false, true}) cases.push_back({v, f, reverse});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Variants, RttyRoundTrip, testing::ValuesIn(trip_cases()),
                         [](const testing::TestParamInfo<TripCase>& info) {
                             return std::string(info.param.variant.label) + "_" +
                                    std::to_string(static_cast<int>(info.param.freq_hz)) +
                                    (info.param.reverse ? "_reverse" : "");
                         });

TEST(RttyReverse, TheWrongSidebandDecodesNothingUseful) {
    const std::vector<int16_t> samples = psk_transmit(kModeRtty, 1500, kText);
    StationFixture rx;
    const std::u16string text =
        psk_receive(rx, kModeRtty, 1500, samples, [](Channel& c) { c.reverse = true; });
    EXPECT_GT(char_errors(upper(kText), text), static_cast<int>(kText.size()) / 2);
}

// Moderate noise, some 3 dB above where errors begin: the text must come through intact.
class RttyNoise : public testing::TestWithParam<Variant> {};

TEST_P(RttyNoise, DecodesThroughNoise) {
    const Variant& v = GetParam();
    const ChannelSetup setup = variant_setup(v, false);
    std::vector<int16_t> samples = psk_transmit(kModeRtty, 1000, kText, setup);
    samples.insert(samples.begin(), 4000, 0);  // half a second of noise before the signal
    for (const uint32_t seed : {11u, 12u, 13u}) {
        StationFixture rx;
        const std::u16string text = psk_receive(rx, kModeRtty, 1000, add_noise(samples, -2.0, seed), setup);
        EXPECT_EQ(char_errors(upper(kText), text), 0) << "seed " << seed << ": " << narrow(text);
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, RttyNoise, testing::ValuesIn(kVariants),
                         [](const testing::TestParamInfo<Variant>& info) { return info.param.label; });

// ---- Receiving other transmitters ---------------------------------------------------------------

struct Frame {
    int32_t code;
    bool bad_stop = false;  // the stop bit keyed as space
};

struct Keying {
    double baud_scale = 1.0;  // the sender's clock against the nominal rate
    double stop_bits = 1.5;
    double idle_bits = 20;  // mark before and after the frames
};

// A floating-point FSK sender: continuous phase, mark on the lower tone, amplitude 8000.
std::vector<int16_t> fsk_signal(const std::vector<Frame>& frames, const Variant& v, double freq_hz,
                                const Keying& k = {}) {
    std::vector<std::pair<int, double>> levels;  // (bit, length in bits)
    levels.emplace_back(1, k.idle_bits);
    for (const Frame& f : frames) {
        levels.emplace_back(0, 1.0);
        for (int i = 0; i < 5; ++i) levels.emplace_back((f.code >> i) & 1, 1.0);
        levels.emplace_back(f.bad_stop ? 0 : 1, k.stop_bits);
    }
    levels.emplace_back(1, k.idle_bits);
    const double samples_per_bit = 8000.0 / (v.baud * k.baud_scale);
    std::vector<int16_t> out;
    double phase = 0.0;
    double end = 0.0;
    for (const auto& [bit, bits] : levels) {
        end += bits * samples_per_bit;
        const double f = freq_hz + (bit ? -0.5 : 0.5) * v.shift_hz;
        while (static_cast<double>(out.size()) < end) {
            out.push_back(static_cast<int16_t>(std::lround(8000.0 * std::sin(phase))));
            phase += 2.0 * std::numbers::pi * f / 8000.0;
        }
    }
    return out;
}

std::vector<Frame> frames_of(std::u16string_view text, bool usos) {
    std::vector<Frame> frames;
    int32_t shift = L;
    for (char16_t c : text) {
        if (c == u' ' && usos) shift = L;
        const int32_t e = baudot_encode(c);
        if ((e & shift) == 0) {
            shift = shift == L ? F : L;
            frames.push_back({shift == F ? kBaudotFigs : kBaudotLtrs});
        }
        frames.push_back({e & kBaudotCodeMask});
    }
    return frames;
}

std::u16string receive(const std::vector<int16_t>& samples, const Variant& v, double freq_hz) {
    StationFixture rx;
    return psk_receive(rx, kModeRtty, freq_hz, samples, variant_setup(v, false));
}

// The receiver unshifts on a space only in the variants that have it: FIGS 1 space 1 without a second FIGS.
class RttyUsos : public testing::TestWithParam<Variant> {};

TEST_P(RttyUsos, ASpaceUnshiftsOnlyWithUsos) {
    const Variant& v = GetParam();
    const std::vector<int16_t> samples = fsk_signal({{27}, {23}, {4}, {23}}, v, 1500);
    expect_text(receive(samples, v, 1500), v.usos ? u"1 Q" : u"1 1");
}

INSTANTIATE_TEST_SUITE_P(Variants, RttyUsos, testing::ValuesIn(kVariants),
                         [](const testing::TestParamInfo<Variant>& info) { return info.param.label; });

// Bit middles follow the observed edges, so a sender whose clock is off by several percent, or that
// keys one or two stop bits, still decodes. Clean edges can be sampled almost anywhere in the bit, so
// only the larger errors need the tracking; they are sent as RY, whose bits change at every edge.
struct ClockCase {
    double baud_scale;
    double stop_bits;
    const char16_t* text;
};

constexpr const char16_t* kClockText = u"RYRY THE QUICK BROWN FOX 0123456789";

class RttyClock : public testing::TestWithParam<ClockCase> {};

TEST_P(RttyClock, TracksTheSendersBitTiming) {
    const ClockCase& p = GetParam();
    for (const Variant& v : {kHam45_170, kDwd50_85}) {
        SCOPED_TRACE(v.label);
        const std::vector<int16_t> samples =
            fsk_signal(frames_of(p.text, v.usos), v, 1500, Keying{p.baud_scale, p.stop_bits, 20});
        expect_text(receive(samples, v, 1500), p.text);
    }
}

INSTANTIATE_TEST_SUITE_P(Senders, RttyClock,
                         testing::Values(ClockCase{1.0, 1.0, kClockText}, ClockCase{0.97, 1.0, kClockText},
                                         ClockCase{1.0, 2.0, kClockText}, ClockCase{0.94, 1.5, kClockText},
                                         ClockCase{1.06, 1.5, kClockText}, ClockCase{0.94, 2.0, kClockText},
                                         ClockCase{1.06, 2.0, kClockText},
                                         ClockCase{0.9, 1.5, u"RYRYRYRYRYRY"},
                                         ClockCase{0.9, 2.0, u"RYRYRYRYRYRY"},
                                         ClockCase{1.1, 2.0, u"RYRYRYRYRYRY"}),
                         [](const testing::TestParamInfo<ClockCase>& info) {
                             return "clock" + std::to_string(std::lround(info.param.baud_scale * 100)) +
                                    "_stop" + std::to_string(std::lround(info.param.stop_bits * 10));
                         });

// Another program's recordings open on the space tone and stop dead after a last CR LF: exactly the text
// prints, with AFC on, tuned exactly or a quarter of a baud off either side, and so with the squelch on.
struct PeerCase {
    const char* file;
    Variant variant;
    const char16_t* text;
};

class RttyPeer : public testing::TestWithParam<PeerCase> {};

std::u16string without_line_ends(std::u16string text) {
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n')) text.pop_back();
    return text;
}

TEST_P(RttyPeer, PrintsExactlyTheTextWithAfcFromEitherSide) {
    const PeerCase& p = GetParam();
    const double off = p.variant.baud / 4;
    for (const double freq : {1500.0, 1500.0 - off, 1500.0 + off}) {
        for (const bool squelch : {false, true}) {
            const RecordingResult r = decode_recording(
                p.file, kModeRtty, freq,
                [&](Channel& c) {
                    channel_set_submode(c, p.variant.submode);
                    c.reverse = true;  // the peer keys mark on the upper tone
                    c.afc = true;
                    c.squelch_on = squelch;
                },
                p.text);
            ASSERT_TRUE(r.error.empty()) << r.error;
            EXPECT_EQ(without_line_ends(r.received), p.text)
                << freq << " Hz" << (squelch ? ", squelch" : "") << ": " << narrow(r.received);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, RttyPeer,
    testing::Values(PeerCase{"rtty_45_170.flac", kHam45_170, u"THE FIVE BOXING WIZARDS JUMP QUICKLY 12345"},
                    PeerCase{"rtty_45_200.flac", kHam45_200, u"HOW VEXINGLY QUICK DAFT ZEBRAS JUMP 67890"},
                    PeerCase{"rtty_50_85.flac", kDwd50_85, u"JACKDAWS LOVE MY BIG SPHINX OF QUARTZ 24680"},
                    PeerCase{"rtty_50_450.flac", kDwd50_450, u"WALTZ, BAD NYMPH, FOR QUICK JIGS VEX 97531"}),
    [](const testing::TestParamInfo<PeerCase>& info) { return info.param.variant.label; });

// Beyond what AFC can follow (half a baud), its search finds a signal a whole number of bauds off, up to
// half the shift, on either side: after the first words the text is whole and the receiver sits on it.
struct FarCase {
    Variant variant;
    double offset_hz;
};

class RttyAfcSearch : public testing::TestWithParam<FarCase> {};

TEST_P(RttyAfcSearch, FindsASignalFarOffAndSettlesOnIt) {
    const FarCase& p = GetParam();
    const std::u16string text =
        u"RYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 73 THE QUICK BROWN FOX JUMPS";
    const std::vector<int16_t> samples =
        fsk_signal(frames_of(text, p.variant.usos), p.variant, 1500 + p.offset_hz);
    StationFixture rx;
    Channel& channel = psk_receiver(rx, kModeRtty, 1500, [&](Channel& c) {
        channel_set_submode(c, p.variant.submode);
        c.afc = true;
    });
    feed_samples(rx, samples);
    const std::u16string got = rx.rx_text(channel);
    EXPECT_TRUE(got.ends_with(text.substr(text.size() / 2))) << "[" << narrow(got) << "]";
    EXPECT_NEAR(channel.rx_freq / 16.0, 1500 + p.offset_hz, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Offsets, RttyAfcSearch,
                         testing::Values(FarCase{kHam45_170, 60}, FarCase{kHam45_170, -50},
                                         FarCase{kHam45_200, 95}, FarCase{kDwd50_450, -210}),
                         [](const testing::TestParamInfo<FarCase>& info) {
                             return std::string(info.param.variant.label) +
                                    (info.param.offset_hz < 0 ? "_minus" : "_plus") +
                                    std::to_string(std::lround(std::abs(info.param.offset_hz)));
                         });

// A steady carrier is no keying: with noise around it, near a tone or between them, AFC and its search
// leave the receiver where it was.
TEST(RttyAfcSearch, LeavesASteadyCarrierInNoiseAlone) {
    std::mt19937 gen(3);
    std::normal_distribution<double> noise(0, 800);
    for (const double carrier_hz : {1545.0, 1585.0, 1440.0, 1500.0}) {
        std::vector<int16_t> samples(60 * 8000);
        for (std::size_t n = 0; n < samples.size(); ++n)
            samples[n] = static_cast<int16_t>(
                std::lround(6000 * std::sin(2 * std::numbers::pi * carrier_hz * static_cast<double>(n) / 8000) +
                            noise(gen)));
        StationFixture rx;
        Channel& channel = psk_receiver(rx, kModeRtty, 1500, [](Channel& c) { c.afc = true; });
        feed_samples(rx, samples);
        EXPECT_EQ(channel.rx_freq, 1500 * 16) << "carrier at " << carrier_hz << " Hz";
    }
}

TEST(RttyFraming, OneBadStopBitIsForgivenTwoInARowAreNot) {
    const Variant& v = kHam45_170;
    // A bad stop bit, then a good frame: both print, and the good one clears the error.
    {
        StationFixture rx;
        Channel& channel = psk_receiver(rx, kModeRtty, 1500);
        feed_samples(rx, fsk_signal({{3, true}, {14}}, v, 1500));
        EXPECT_EQ(rx.rx_text(channel), u"AC");
        EXPECT_EQ(rtty_state(channel).rx.framing_error, 0);
    }
    // Two bad stop bits in a row: the second frame is refused.
    {
        StationFixture rx;
        Channel& channel = psk_receiver(rx, kModeRtty, 1500);
        feed_samples(rx, fsk_signal({{3, true}, {16, true}}, v, 1500));
        const std::u16string text = rx.rx_text(channel);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text[0], u'A');
        EXPECT_FALSE(text.starts_with(u"AT")) << narrow(text);
    }
}

// The echo of a transmission tracks the receive shift, so what follows it is read in the shift the
// transmission ended with; the next transmission starts from letters again.
TEST(RttyShift, ReceptionContinuesInTheShiftOfTheLastTransmission) {
    StationFixture st;
    Channel& channel = st.current();
    channel_set_mode(channel, kModeRtty);
    RttyModem& m = rtty_state(channel);
    for (const auto& [text, shift] : {std::pair{u"A5\u00ae", F}, std::pair{u"5A\u00ae", L}}) {
        channel_append_tx_text(channel, text);
        channel_send(channel);
        EXPECT_EQ(m.tx_shift, L);
        st.audio.play_out();
        ASSERT_EQ(channel.state, kReceive);
        EXPECT_EQ(m.rx_shift, shift);
        EXPECT_EQ(m.tx_shift, shift);
    }
}

}  // namespace
}  // namespace vantorelle
