#include "modems/olivia.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "fakes/station_fixture.h"
#include "modems/olivia_block.h"
#include "modems/olivia_rx.h"
#include "modems/psk_harness.h"
#include "trx/trx.h"

namespace vantorelle {
namespace {

// The submodes as an independent table: what the air must carry.
struct Variant {
    int32_t submode;
    const char* label;
    int tones;
    int bandwidth_hz;
    int symbol_len;  // samples; symbols start every half of it
};

constexpr Variant kVariants[] = {
    {33010, "4_250", 4, 250, 256},   {33011, "4_500", 4, 500, 128}, {33012, "16_500", 16, 500, 512},
    {33013, "16_1K", 16, 1000, 256}, {33014, "8_250", 8, 250, 512}, {33015, "8_500", 8, 500, 256},
    {33016, "32_1K", 32, 1000, 512},
};

struct Family {
    ModeId mode;
    const char* label;
    int char_bits;      // bits of a block value
    uint64_t scramble;  // the scrambling code
    int step;           // its turn from one character of a block to the next
};

constexpr Family kOlivia{kModeOlivia, "Olivia", 7, 0xE257E6D0291574ECull, 13};
constexpr Family kContestia{kModeContestia, "Contestia", 6, 0xEDB88320ull, 5};
constexpr Family kRttym{kModeRttym, "Rttym", 5, 0xEDB88320ull, 5};

int bits_of(const Variant& v) {
    int b = 0;
    while ((1 << b) < v.tones) ++b;
    return b;
}

ChannelSetup variant_setup(const Variant& v, bool reverse = false) {
    return [v, reverse](Channel& c) {
        channel_set_submode(c, v.submode);
        c.reverse = reverse;
    };
}

std::string narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out += c >= 32 && c < 127 ? static_cast<char>(c) : '~';
    return out;
}

std::u16string upper(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return text;
}

OliviaModem& modem_of(Channel& c) {
    return dynamic_cast<OliviaModem&>(*c.modem);
}

// ---- An independent demodulator of the air signal -----------------------------------------------

// The symbol value of every whole symbol: the strongest tone over the middle half of the symbol (where
// it is flat and its neighbours are faint), then the inverse Gray code.
std::vector<int> air_symbols(const Variant& v, double freq_hz, const std::vector<int16_t>& x, bool reverse) {
    const double spacing = 16000.0 / v.symbol_len;
    const double lowest = freq_hz - (v.tones - 1) * spacing / 2;
    std::vector<int> out;
    for (std::size_t start = 0; start + v.symbol_len <= x.size(); start += v.symbol_len / 2) {
        int best = 0;
        double best_power = -1;
        for (int t = 0; t < v.tones; ++t) {
            std::complex<double> sum = 0;
            const double w = 2 * std::numbers::pi * (lowest + t * spacing) / 8000.0;
            for (int n = v.symbol_len / 4; n < 3 * v.symbol_len / 4; ++n)
                sum += std::polar(static_cast<double>(x[start + n]), -w * n);
            if (std::norm(sum) > best_power) {
                best_power = std::norm(sum);
                best = t;
            }
        }
        int tone = reverse ? v.tones - 1 - best : best;
        int value = 0;
        for (int gray = tone; gray; gray >>= 1) value ^= gray;
        out.push_back(value);
    }
    return out;
}

// The block values carried by S symbols: each character's chips gathered from its bit of every symbol,
// descrambled and matched against every Walsh function (row a: chip j is −1 where a & ~j has odd
// parity); a negative match means the value a + S.
std::vector<int> air_block(const Variant& v, const Family& f, const int* symbols) {
    const int b = bits_of(v);
    const int s = 1 << (f.char_bits - 1);
    std::vector<int> values;
    for (int i = 0; i < b; ++i) {
        std::vector<int> chips(static_cast<std::size_t>(s));
        for (int j = 0; j < s; ++j) {
            int chip = ((symbols[j] >> ((i + j) % b)) & 1) ? -1 : 1;
            if ((f.scramble >> ((i * f.step + j) % s)) & 1) chip = -chip;
            chips[static_cast<std::size_t>(j)] = chip;
        }
        int best = 0;
        int best_corr = 0;
        for (int a = 0; a < s; ++a) {
            int corr = 0;
            for (int j = 0; j < s; ++j)
                corr += chips[static_cast<std::size_t>(j)] *
                        ((std::popcount(static_cast<unsigned>(a & ~j & (s - 1))) & 1) ? -1 : 1);
            if (std::abs(corr) > std::abs(best_corr)) {
                best_corr = corr;
                best = a;
            }
        }
        values.push_back(best_corr < 0 ? best + s : best);
    }
    return values;
}

// ---- Parameters and construction ----------------------------------------------------------------

class OliviaParameters : public testing::TestWithParam<Variant> {};

TEST_P(OliviaParameters, FollowFromTonesAndBandwidth) {
    const Variant& v = GetParam();
    for (const Family& f : {kOlivia, kContestia, kRttym}) {
        OliviaParams p;
        ASSERT_TRUE(olivia_params(f.mode, v.submode, p));
        EXPECT_EQ(p.tones, v.tones);
        EXPECT_EQ(p.bandwidth, v.bandwidth_hz);
        EXPECT_EQ(p.symbol_len, v.symbol_len);
        EXPECT_EQ(p.bits, bits_of(v));
        EXPECT_EQ(p.char_bits, f.char_bits);
        EXPECT_EQ(p.symbols, 1 << (f.char_bits - 1));
        EXPECT_EQ(olivia_spacing(p) * v.symbol_len, 256000);
        // Centred on the channel frequency.
        const int32_t lowest = olivia_lowest_tone(p, 24000);
        EXPECT_EQ(2 * lowest + (v.tones - 1) * olivia_spacing(p), 48000) << f.label;
    }
}

INSTANTIATE_TEST_SUITE_P(Submodes, OliviaParameters, testing::ValuesIn(kVariants),
                         [](const testing::TestParamInfo<Variant>& info) { return info.param.label; });

TEST(OliviaParameters, SixteenFiveHundredAtFifteenHundredHertz) {
    OliviaParams p;
    ASSERT_TRUE(olivia_params(kModeOlivia, 33012, p));
    EXPECT_EQ(p.symbol_len, 512);
    EXPECT_EQ(olivia_lowest_tone(p, 24000), 20250);  // 1265.625 Hz
    EXPECT_EQ(olivia_spacing(p), 500);               // 31.25 Hz
    EXPECT_EQ(p.bits, 4);                            // four characters per block of 64 symbols
    EXPECT_EQ(p.symbols, 64);
    // The receiver's lowest tone bin: 81 × 15.625 Hz = 1265.625 Hz; raised to the margin near 0 Hz.
    auto rx = olivia_rx_create(p, 8, 0);
    ASSERT_NE(rx, nullptr);
    olivia_rx_set(*rx, 0, 24000, false);
    EXPECT_EQ(rx->first_carrier, 81);
    olivia_rx_set(*rx, 0, 1000, false);
    EXPECT_EQ(rx->first_carrier, 8);
}

TEST(OliviaLifecycle, NormalisesTheSubmodeAndSetsTheBandwidth) {
    struct Case {
        ModeId mode;
        int32_t submode;
        int32_t normalised;
        int32_t bandwidth;  // 1/16 Hz
    };
    for (const Case& k : {Case{kModeOlivia, 0, 33012, 8000}, Case{kModeContestia, 33017, 33012, 8000},
                          Case{kModeRttym, 33016, 33016, 16000}, Case{kModeOlivia, 33010, 33010, 4000}}) {
        StationFixture st;
        Channel& c = st.current();
        c.mode = k.mode;
        c.submode = k.submode;
        channel_switch_modem(c);
        ASSERT_NE(c.modem, nullptr);
        EXPECT_EQ(c.submode, k.normalised);
        EXPECT_EQ(c.bandwidth, k.bandwidth);
        EXPECT_NE(c.modem_ops.rx_process, nullptr);
    }
}

TEST(OliviaLifecycle, DestroyClearsTheSlotsAndTheRecord) {
    for (const ModeId mode : {kModeOlivia, kModeContestia, kModeRttym}) {
        StationFixture st;
        Channel& c = st.current();
        channel_set_mode(c, mode);
        destroy_and_expect_cleared(c);
    }
}

TEST(OliviaByteQueue, HoldsOneLessThanItsCapacity) {
    ByteQueue q;
    byte_queue_init(q, 4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(byte_queue_put(q, static_cast<uint8_t>(i + 1)), 1);
    EXPECT_EQ(byte_queue_put(q, 9), 0);
    EXPECT_EQ(byte_queue_count(q), 3);
    uint8_t b = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(byte_queue_get(q, b), 1);
        EXPECT_EQ(b, i + 1);
    }
    EXPECT_EQ(byte_queue_get(q, b), 0);
    EXPECT_EQ(byte_queue_put(q, 7), 1);  // wraps
    EXPECT_EQ(byte_queue_count(q), 1);
}

// ---- Character sets and the block code -----------------------------------------------------------

TEST(OliviaCharacters, ContestiaAndRttymTables) {
    struct Case {
        int32_t ch;
        int32_t value;
    };
    for (const Case& k :
         {Case{'a', 33}, Case{'A', 33}, Case{'Z', 58}, Case{'!', 1}, Case{' ', 59}, Case{'\r', 60},
          Case{8, 61}, Case{0, 0}, Case{'[', 31}, Case{'~', 31}, Case{'\n', 31}})
        EXPECT_EQ(contestia_encode(k.ch), k.value) << k.ch;
    EXPECT_EQ(contestia_decode(0), -1);
    EXPECT_EQ(contestia_decode(31), '?');
    EXPECT_EQ(contestia_decode(59), ' ');
    EXPECT_EQ(contestia_decode(60), '\r');
    EXPECT_EQ(contestia_decode(33), 'A');

    EXPECT_EQ(rttym_lookup('a'), 24 | kRttymLetters);
    EXPECT_EQ(rttym_lookup('1'), 29 | kRttymFigures);
    EXPECT_EQ(rttym_lookup(' '), 4 | kRttymLetters | kRttymFigures);
    EXPECT_EQ(rttym_lookup('\r'), 2 | kRttymLetters | kRttymFigures);
    EXPECT_EQ(rttym_lookup('%'), -1);
    int32_t shift = kRttymLetters;
    std::string printed;
    for (int32_t code : {24, 27, 29, 3, 0, 3, 27, 4, 3}) {
        const int32_t ch = rttym_decode(shift, code);
        if (ch >= 0) printed += static_cast<char>(ch);
    }
    // Figures shift, a space back to letters, the letters shift.
    EXPECT_EQ(printed, "A19O O");
}

// With every character 0 the Walsh function is all +1, so the symbol bits are the scrambling code.
TEST(OliviaBlockCode, AnAllZeroBlockCarriesTheScramblingCode) {
    OliviaParams p;
    ASSERT_TRUE(olivia_params(kModeOlivia, 33012, p));
    const uint8_t chars[4] = {0, 0, 0, 0};
    std::vector<int8_t> chips(64);
    std::vector<uint8_t> symbols(64);
    olivia_encode_block(p, chars, chips.data(), symbols.data());
    for (int j = 0; j < 64; ++j) {
        for (int b = 0; b < 4; ++b) {
            const int i = ((b - j) % 4 + 4) % 4;  // the character whose chip j lands on bit b
            const int expected = (kOlivia.scramble >> ((13 * i + j) % 64)) & 1;
            EXPECT_EQ((symbols[j] >> b) & 1, expected) << j << " " << b;
        }
    }
}

// ---- The signal on the air -----------------------------------------------------------------------

struct AirCase {
    Family family;
    Variant variant;
    bool reverse;
    const char16_t* text;
    std::vector<std::vector<int>> blocks;  // block values, every block sent
    const char16_t* echo;
};

class OliviaOnAir : public testing::TestWithParam<AirCase> {};

TEST_P(OliviaOnAir, CarriesTheBlocksOfTheText) {
    const AirCase& p = GetParam();
    const Variant& v = p.variant;
    std::u16string echo;
    const std::vector<int16_t> x =
        psk_transmit(p.family.mode, 1500, p.text, variant_setup(v, p.reverse), &echo);
    const int s = 1 << (p.family.char_bits - 1);
    // Whole blocks, then the second half of the last symbol: the transmission ends at a block boundary.
    EXPECT_EQ(x.size(), (p.blocks.size() * s + 1) * static_cast<std::size_t>(v.symbol_len / 2));
    const std::vector<int> symbols = air_symbols(v, 1500, x, p.reverse);
    ASSERT_GE(symbols.size(), p.blocks.size() * s);
    for (std::size_t k = 0; k < p.blocks.size(); ++k)
        EXPECT_EQ(air_block(v, p.family, symbols.data() + k * s), p.blocks[k]) << "block " << k;
    EXPECT_EQ(echo, u"\r\n" + std::u16string(p.echo));
    int peak = 0;
    for (int16_t sample : x) peak = std::max(peak, std::abs(static_cast<int>(sample)));
    EXPECT_LE(peak, 16384);  // two overlapping symbols of about a quarter scale, at half volume
    EXPECT_GT(peak, 9000);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, OliviaOnAir,
    testing::Values(
        // Characters above 127 go out as a full stop. One character is fetched per step, so the first
        // block holds only the first one.
        AirCase{kOlivia, kVariants[2], false, u"\u00e9AB", {{46, 0, 0, 0}, {'A', 'B', 0, 0}}, u".AB"},
        AirCase{kOlivia, kVariants[1], true, u"Hi!", {{'H', 0}, {'i', '!'}}, u"Hi!"},
        // CONTESTIA: capitals, the question mark for what it lacks, line feeds never sent.
        AirCase{kContestia, kVariants[2], false, u"a[\nb", {{33, 0, 0, 0}, {31, 34, 0, 0}}, u"a[b"},
        // RTTYM "A1 B": A, figures shift, 1, the space as letters shift and space, B.
        AirCase{
            kRttym, kVariants[2], false, u"A1 B", {{24, 0, 0, 0}, {27, 29, 0, 4}, {19, 0, 0, 0}}, u"A1 B"},
        // A block short of characters returns the transmit side to letters, so 3 needs its shift again.
        AirCase{kRttym, kVariants[6], true, u"73", {{27, 28, 0, 0, 0}, {27, 16, 0, 0, 0}}, u"73"}),
    [](const testing::TestParamInfo<AirCase>& info) {
        return std::string(info.param.family.label) + "_" + info.param.variant.label +
               (info.param.reverse ? "_reverse" : "");
    });

// With an ATS3 transceiver each symbol is one signalling symbol lasting a symbol separation.
TEST(OliviaOnAir, Ats3SendsOneSignallingSymbolPerSymbol) {
    for (const int32_t type : {kTrxAts3Bell202, kTrxAts3Manchester}) {
        std::size_t lengths[2];
        for (int extra = 0; extra < 2; ++extra) {
            const std::vector<int16_t> x =
                psk_transmit(kModeOlivia, 1500, extra ? u"ABC" : u"A", [type](Channel& c) {
                    channel_set_submode(c, kOlivia4x500);
                    c.station->trx.type = type;
                });
            lengths[extra] = x.size();
        }
        EXPECT_EQ(lengths[1] - lengths[0], 64u * 64u) << type;  // one more block of 64 symbols of 64 samples
    }
}

// ---- Joint block decoding --------------------------------------------------------------------------

// The block decoder against the encoder: a block's tones, with every fourth symbol moved to another
// tone, give back its characters in every mode and size (the Walsh code, the scrambling, the bit
// interleaving and the Gray code must all agree with the transmitter's).
TEST(OliviaBlockDecoder, RecoversTheEncodedCharactersThroughWrongTones) {
    for (const Family& f : {kOlivia, kContestia, kRttym}) {
        for (const Variant& v : kVariants) {
            OliviaParams p;
            ASSERT_TRUE(olivia_params(f.mode, v.submode, p));
            std::vector<uint8_t> chars(static_cast<std::size_t>(p.bits));
            for (int32_t c = 0; c < p.bits; ++c)
                chars[static_cast<std::size_t>(c)] =
                    static_cast<uint8_t>(f.mode == kModeRttym ? 3 + 7 * c : 'K' + c);
            std::vector<int8_t> work(static_cast<std::size_t>(p.symbols));
            std::vector<uint8_t> symbols(static_cast<std::size_t>(p.symbols));
            olivia_encode_block(p, chars.data(), work.data(), symbols.data());
            std::vector<int32_t> energy(static_cast<std::size_t>(p.symbols * 2 * p.tones), 100);
            for (int32_t i = 0; i < p.symbols; ++i) {
                int32_t tone = olivia_tone(p, symbols[static_cast<std::size_t>(i)], false);
                if (i % 4 == 1) tone = (tone + 1 + i % (p.tones - 1)) % p.tones;
                energy[static_cast<std::size_t>((i * p.tones + tone) * 2)] = 5000;
            }
            OliviaBlockDecoder d;
            olivia_block_init(d, p);
            const uint64_t packed = olivia_block_decode(
                d, [&](int32_t i) { return energy.data() + static_cast<std::ptrdiff_t>(i) * 2 * p.tones; });
            for (int32_t c = 0; c < p.bits; ++c)
                EXPECT_EQ(static_cast<int32_t>((packed >> (8 * c)) & 0xFF),
                          olivia_block_value(p, chars[static_cast<std::size_t>(c)]))
                    << f.label << " " << v.label << " character " << c;
        }
    }
}

// Near the decoding limit (32 tones, 3 dB per symbol in the tone filters: 1 dB under the point where
// the reference receiver's copy falls apart) each character alone is a coin toss, but the block read
// whole comes out nearly always right; and the quality tells a block of such a signal from noise.
TEST(OliviaBlockDecoder, ReadsWeakBlocksWholeAndTellsThemFromNoise) {
    OliviaParams p;
    ASSERT_TRUE(olivia_params(kModeOlivia, kOlivia32x1000, p));
    OliviaBlockDecoder d;
    olivia_block_init(d, p);
    std::mt19937_64 rng(5);
    std::normal_distribution<double> gauss(0.0, std::sqrt(0.5));
    const double amplitude = std::sqrt(std::pow(10.0, 0.3));
    const auto decode = [&](const uint8_t* chars, bool signal) {
        std::vector<int8_t> work(64);
        std::vector<uint8_t> symbols(64);
        olivia_encode_block(p, chars, work.data(), symbols.data());
        std::vector<int32_t> energy(static_cast<std::size_t>(p.symbols * 2 * p.tones));
        for (int32_t i = 0; i < p.symbols; ++i) {
            const int32_t tone = olivia_tone(p, symbols[static_cast<std::size_t>(i)], false);
            for (int32_t t = 0; t < p.tones; ++t) {
                const double re = gauss(rng) + (signal && t == tone ? amplitude : 0.0);
                const double im = gauss(rng);
                energy[static_cast<std::size_t>((i * p.tones + t) * 2)] =
                    static_cast<int32_t>(std::lround((re * re + im * im) * 20000));
            }
        }
        return olivia_block_decode(
            d, [&](int32_t i) { return energy.data() + static_cast<std::ptrdiff_t>(i) * 2 * p.tones; });
    };
    constexpr int kBlocks = 200;
    int wrong = 0;
    int signal_passes = 0;
    int noise_passes = 0;
    for (int b = 0; b < kBlocks; ++b) {
        uint8_t chars[kOliviaMaxBits];
        for (int32_t c = 0; c < p.bits; ++c) chars[c] = static_cast<uint8_t>(32 + rng() % 95);
        const uint64_t packed = decode(chars, true);
        for (int32_t c = 0; c < p.bits; ++c)
            wrong += static_cast<int>((packed >> (8 * c)) & 0x7F) != chars[c];
        signal_passes += d.quality > 0;
        decode(chars, false);
        noise_passes += d.quality > 0;
    }
    EXPECT_LE(wrong, kBlocks * p.bits / 50);  // at most 2 % (one character at a time: about 30 %)
    EXPECT_GE(signal_passes, kBlocks * 9 / 10);
    EXPECT_LE(noise_passes, kBlocks / 20);
}

// ---- Round trips ---------------------------------------------------------------------------------

struct TripCase {
    Family family;
    Variant variant;
    double freq_hz;
};

std::vector<TripCase> every_variant() {
    std::vector<TripCase> out;
    const double freqs[] = {800, 1500, 2300};
    int n = 0;
    for (const Family& f : {kOlivia, kContestia, kRttym})
        for (const Variant& v : kVariants) out.push_back({f, v, freqs[n++ % 3]});
    return out;
}

class OliviaRoundTrip : public testing::TestWithParam<TripCase> {};

TEST_P(OliviaRoundTrip, DecodesWhatWasSent) {
    const TripCase& p = GetParam();
    const std::u16string text = u"cq de k1abc 73";
    const std::u16string expected = p.family.mode == kModeOlivia ? text : upper(text);
    const std::vector<int16_t> x = psk_transmit(p.family.mode, p.freq_hz, text, variant_setup(p.variant));
    StationFixture rx;
    const std::u16string received = psk_receive(rx, p.family.mode, p.freq_hz, x, variant_setup(p.variant), 8);
    EXPECT_EQ(char_errors(expected, received), 0) << narrow(received);
}

INSTANTIATE_TEST_SUITE_P(Variants, OliviaRoundTrip, testing::ValuesIn(every_variant()),
                         [](const testing::TestParamInfo<TripCase>& info) {
                             return std::string(info.param.family.label) + "_" + info.param.variant.label +
                                    "_" + std::to_string(static_cast<int>(info.param.freq_hz));
                         });

// The search covers ±4 tone spacings in half-spacing steps: 62.5 Hz high is four bins, offset index 12.
TEST(OliviaRoundTrip, FindsASignalOffInFrequency) {
    struct Case {
        double offset_hz;
        int32_t offset_index;
    };
    for (const Case& k : {Case{62.5, 12}, Case{-109.375, 1}, Case{15.625, 9}}) {
        const Variant& v = kVariants[2];
        const std::vector<int16_t> x =
            psk_transmit(kModeOlivia, 1500 + k.offset_hz, u"OFFSET 73", variant_setup(v));
        StationFixture rx;
        const std::u16string received = psk_receive(rx, kModeOlivia, 1500, x, variant_setup(v), 8);
        EXPECT_EQ(char_errors(u"OFFSET 73", received), 0) << k.offset_hz << ": " << narrow(received);
        EXPECT_EQ(modem_of(rx.channel(0)).rx->best_offset, k.offset_index) << k.offset_hz;
    }
}

TEST(OliviaRoundTrip, ReverseOnBothEndsDecodesAndOnOneEndDoesNot) {
    for (const Family& f : {kOlivia, kRttym}) {
        const Variant& v = kVariants[5];
        const std::u16string text = u"MIRRORED TONES 42";
        const std::vector<int16_t> x = psk_transmit(f.mode, 1500, text, variant_setup(v, true));
        StationFixture both;
        EXPECT_EQ(char_errors(text, psk_receive(both, f.mode, 1500, x, variant_setup(v, true), 8)), 0)
            << f.label;
        StationFixture one;
        EXPECT_GT(char_errors(text, psk_receive(one, f.mode, 1500, x, variant_setup(v), 8)), 10) << f.label;
    }
}

// Moderate noise, a few decibels above where the modes begin to fail: the text must come through.
TEST(OliviaRoundTrip, DecodesThroughNoise) {
    struct Case {
        Family family;
        Variant variant;
        double snr_db;  // in 2500 Hz
    };
    for (const Case& k : {Case{kOlivia, kVariants[5], -10}, Case{kContestia, kVariants[2], -9},
                          Case{kRttym, kVariants[4], -8}, Case{kOlivia, kVariants[6], -10}}) {
        const std::u16string text = u"WEAK SIGNAL 599";
        std::vector<int16_t> x = psk_transmit(k.family.mode, 1500, text, variant_setup(k.variant));
        x.insert(x.begin(), 6000, 0);
        x.insert(x.end(), 6000, 0);
        const std::vector<int16_t> noisy = add_noise(x, k.snr_db, 77);
        StationFixture rx;
        const std::u16string received =
            psk_receive(rx, k.family.mode, 1500, noisy, variant_setup(k.variant), 4);
        EXPECT_EQ(char_errors(text, received), 0)
            << k.family.label << " " << k.variant.label << ": " << narrow(received);
    }
}

// Near the limit a signal's trial overtakes the best of the noise trials only some blocks in. The blocks
// printed meanwhile must be the signal's own, read again on its trial, not noise's: over a handful of
// noise seeds the text's first words come out whole and first (two stray characters allowed).
TEST(OliviaRoundTrip, WeakSignalKeepsItsFirstWords) {
    struct Case {
        Family family;
        Variant variant;
        double snr_db;  // in 2500 Hz
        int most_lost;  // characters of the first words missed or pushed back, over all seeds
    };
    const std::u16string text = u"FIRST WORDS OF A WEAK CALL, THEN THE REST OF THE MESSAGE 73";
    const std::u16string start = text.substr(0, 16);
    for (const Case& k : {Case{kOlivia, kVariants[5], -14, 3}, Case{kContestia, kVariants[2], -15, 4},
                          Case{kRttym, kVariants[1], -9, 6}}) {
        std::vector<int16_t> x = psk_transmit(k.family.mode, 1500, text, variant_setup(k.variant));
        x.insert(x.end(), 6000, 0);
        int lost = 0;
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            StationFixture rx;
            const std::u16string received = psk_receive(rx, k.family.mode, 1500, add_noise(x, k.snr_db, seed),
                                                        variant_setup(k.variant), 4);
            lost += char_errors(start, std::u16string_view(received).substr(0, start.size() + 2));
        }
        EXPECT_LE(lost, k.most_lost) << k.family.label << " " << k.variant.label;
    }
}

// At the decoding limit of the widest variant (32 tones at -16 dB, where reading each character by itself
// lost a tenth of them here) a long transmission comes through nearly whole: each block is read whole,
// and the signal's trial is found and kept although noise trials lead the integrated sums now and then.
TEST(OliviaRoundTrip, LongWeakTransmissionAtTheLimit) {
    const std::u16string sentence = u"THE BAND IS OPEN TO THE WEST AND THE NOISE IS LOW TONIGHT. ";
    std::u16string text;
    for (int i = 0; i < 5; ++i) text += sentence;
    std::vector<int16_t> x = psk_transmit(kModeOlivia, 1500, text, variant_setup(kVariants[6]));
    x.insert(x.begin(), 16000, 0);
    x.insert(x.end(), 16000, 0);
    int errors = 0;
    for (uint32_t seed = 1; seed <= 2; ++seed) {
        StationFixture rx;
        const std::u16string received =
            psk_receive(rx, kModeOlivia, 1500, add_noise(x, -16, seed), variant_setup(kVariants[6]), 4);
        errors += char_errors(text, received);
    }
    EXPECT_LE(errors, static_cast<int>(2 * text.size() / 50)) << errors << " of " << 2 * text.size();  // 2 %
}

// ---- Receiver details ----------------------------------------------------------------------------

// A block's characters appear three eighths of a block period after the block, within two block lengths
// of the start of the transmission. Fed in pieces of a symbol separation, so the figure is exact.
TEST(OliviaReceiver, FirstCharacterWithinTwoBlockLengths) {
    for (const Family& f : {kOlivia, kContestia, kRttym}) {
        for (const Variant& v : {kVariants[2], kVariants[1], kVariants[6]}) {
            const std::vector<int16_t> x = psk_transmit(f.mode, 1500, u"QRL?", variant_setup(v));
            StationFixture rx;
            Channel& c = psk_receiver(rx, f.mode, 1500, [&v](Channel& ch) {
                channel_set_submode(ch, v.submode);
                ch.squelch_on = true;  // the partial windows before the first whole block stay quiet
            });
            const int piece = v.symbol_len / 2;
            const long block = (1L << (f.char_bits - 1)) * piece;
            long fed = 0;
            for (std::size_t at = 0; at + piece <= x.size() && rx.rx_text(c).empty(); at += piece) {
                c.modem_ops.rx_process(c, x.data() + at, piece);
                fed += piece;
            }
            ASSERT_FALSE(rx.rx_text(c).empty()) << f.label << " " << v.label;
            EXPECT_EQ(rx.rx_text(c).front(), u'Q') << f.label << " " << v.label;
            std::printf("%s %s: first character after %.3f block lengths\n", f.label, v.label,
                        static_cast<double>(fed) / block);
            EXPECT_LE(fed, 2 * block) << f.label << " " << v.label;
        }
    }
}

TEST(OliviaReceiver, SquelchKeepsNoiseOffTheScreen) {
    std::mt19937 random(5);
    std::normal_distribution<double> gauss(0.0, 3000.0);
    std::vector<int16_t> noise(20 * 8000);
    for (int16_t& v : noise) v = static_cast<int16_t>(std::lround(gauss(random)));
    for (const bool squelch : {false, true}) {
        StationFixture rx;
        const std::u16string received = psk_receive(
            rx, kModeOlivia, 1500, noise,
            [squelch](Channel& c) {
                channel_set_submode(c, kOlivia8x500);
                c.squelch_on = squelch;
            },
            0);
        if (squelch) {
            EXPECT_TRUE(received.empty()) << narrow(received);
        } else {
            EXPECT_GT(received.size(), 10u);  // with the squelch off noise prints, as on any receiver
        }
    }
}

// Another station may open and close a transmission with steady tones: the lowest and the highest tone
// in turn, a quarter second each, for a second. Strong tones that form no code words print nothing,
// squelch or not, in every variant.
TEST(OliviaReceiver, SteadyTonesAroundATransmissionPrintNothing) {
    for (const Family& f : {kOlivia, kContestia, kRttym}) {
        for (const Variant& v : kVariants) {
            const std::u16string text = u"CQ TEST 73";
            const std::vector<int16_t> data = psk_transmit(f.mode, 1500, text, variant_setup(v));
            int peak = 0;
            for (const int16_t s : data) peak = std::max(peak, std::abs(static_cast<int>(s)));
            const double spacing = 16000.0 / v.symbol_len;
            const double lowest = 1500 - (v.tones - 1) * spacing / 2;
            std::vector<int16_t> tones;
            for (int n = 0; n < 8000; ++n) {
                const double hz = (n / 2048) % 2 ? lowest + (v.tones - 1) * spacing : lowest;
                tones.push_back(static_cast<int16_t>(std::lround(peak * std::sin(2 * std::numbers::pi * hz * n / 8000))));
            }
            std::vector<int16_t> x = tones;
            x.insert(x.end(), data.begin(), data.end());
            x.insert(x.end(), tones.begin(), tones.end());
            for (const bool squelch : {false, true}) {
                StationFixture rx;
                const std::u16string received = psk_receive(rx, f.mode, 1500, x, [&](Channel& c) {
                    channel_set_submode(c, v.submode);
                    c.squelch_on = squelch;
                }, 8);
                EXPECT_EQ(received, f.mode == kModeOlivia ? text : upper(text))
                    << f.label << " " << v.label << (squelch ? " squelch on: " : " squelch off: ") << narrow(received);
            }
        }
    }
}

// Silence gives soft bits of 0, every character 0, and nothing printed in any of the three modes.
TEST(OliviaReceiver, SilencePrintsNothing) {
    for (const ModeId mode : {kModeOlivia, kModeContestia, kModeRttym}) {
        StationFixture rx;
        EXPECT_EQ(psk_receive(rx, mode, 1500, {}, {}, 20), u"") << mode;
        const OliviaReceiver& r = *modem_of(rx.channel(0)).rx;
        EXPECT_EQ(r.best_signal, 0);
        for (const OliviaDecoder& d : r.decoders) EXPECT_EQ(d.packed, 0u);
    }
}

// Moving the channel mid-signal (by hand or by AFC) moves the bins under the trials; each trial's sums
// and soft symbols must move with the bins they were measured on, or the leader's history is thrown away
// and blocks around the move are lost.
TEST(OliviaReceiver, RetuningMidSignalLosesNothing) {
    const Variant& v = kVariants[2];
    const std::u16string text = u"THE BINS MOVE UNDER THE TRIALS 73";
    const std::vector<int16_t> x = psk_transmit(kModeOlivia, 1500, text, variant_setup(v));
    for (const double moved_hz : {31.25, -46.875}) {
        StationFixture rx;
        Channel& c = psk_receiver(rx, kModeOlivia, 1500, variant_setup(v));
        std::vector<int16_t> audio = x;
        audio.resize(x.size() + 12 * 8000, 0);
        constexpr std::size_t kPiece = 512;
        for (std::size_t at = 0; at + kPiece <= audio.size(); at += kPiece) {
            if (at == (x.size() / 2) / kPiece * kPiece)
                c.rx_freq = static_cast<int32_t>(std::lround((1500 + moved_hz) * 16));
            c.modem_ops.rx_process(c, audio.data() + at, static_cast<int>(kPiece));
        }
        EXPECT_EQ(char_errors(text, rx.rx_text(c)), 0) << moved_hz << ": " << narrow(rx.rx_text(c));
    }
}

// A retune far across the band (a click on the waterfall) moves the trials that led off the searched
// offsets; the catch-up must not read their sums, and the signal found at the new place prints.
TEST(OliviaReceiver, RetuningFarToAnotherSignalReadsOnlyTheSearchedTrials) {
    for (const Variant& v : {kVariants[0], kVariants[2]}) {
        const std::vector<int16_t> a = psk_transmit(kModeOlivia, 1000, u"FIRST SIGNAL AT ONE KILOHERTZ 73", variant_setup(v));
        const std::u16string second = u"SECOND SIGNAL AT TWO KILOHERTZ DE K1ABC K";
        const std::vector<int16_t> b = psk_transmit(kModeOlivia, 2000, second, variant_setup(v));
        std::vector<int16_t> audio(std::max(a.size(), b.size()) + 8 * 8000, 0);
        for (std::size_t i = 0; i < a.size(); ++i) audio[i] = static_cast<int16_t>(a[i] / 2);
        for (std::size_t i = 0; i < b.size(); ++i) audio[i] = static_cast<int16_t>(audio[i] + b[i] / 2);
        StationFixture rx;
        Channel& c = psk_receiver(rx, kModeOlivia, 1000, variant_setup(v));
        constexpr std::size_t kPiece = 512;
        const std::size_t jump_at = a.size() / 3 / kPiece * kPiece;
        for (std::size_t at = 0; at + kPiece <= audio.size(); at += kPiece) {
            if (at == jump_at) c.rx_freq = 2000 * 16;
            c.modem_ops.rx_process(c, audio.data() + at, static_cast<int>(kPiece));
        }
        const std::u16string got = rx.rx_text(c);
        EXPECT_NE(got.find(u"DE K1ABC K"), std::u16string::npos) << narrow(got);
    }
}

// AFC takes a signal found anywhere in the search and keeps it inside the band: a signal near the
// band's top end pulls the channel to it, never past 4000 Hz, and the text comes through.
TEST(OliviaReceiver, AfcFollowsTheSignalItDecodes) {
    struct Case {
        Family family;
        Variant variant;
        double signal_hz;
        double tuned_hz;
    };
    for (const Case& k : {Case{kOlivia, kVariants[2], 1500, 1560}, Case{kContestia, kVariants[5], 1000, 900},
                          Case{kRttym, kVariants[0], 3700, 3800}}) {
        const std::u16string text = u"AFC PULLS IN 599";
        const std::vector<int16_t> x =
            psk_transmit(k.family.mode, k.signal_hz, text, variant_setup(k.variant));
        StationFixture rx;
        Channel& c = psk_receiver(rx, k.family.mode, k.tuned_hz, [&k](Channel& ch) {
            channel_set_submode(ch, k.variant.submode);
            ch.afc = true;
        });
        feed_samples(rx, x);
        feed_samples(rx, std::vector<int16_t>(12 * 8000));
        EXPECT_EQ(char_errors(text, rx.rx_text(c)), 0) << k.family.label << " " << k.variant.label;
        EXPECT_NEAR(c.rx_freq / 16.0, k.signal_hz, 1.5) << k.family.label << " " << k.variant.label;
        EXPECT_LE(c.rx_freq, kAfcHighest);
    }
}

// AFC in every variant: a signal half a tone spacing off on either side is pulled in and held near its
// frequency (the four-tone variants measure the turn on few symbols of a short signal and end up to a
// hertz off), and two minutes of noise after it has ended leave the channel where it was.
class OliviaAfc : public testing::TestWithParam<TripCase> {};

TEST_P(OliviaAfc, PullsInHoldsAndFreezesInNoise) {
    std::mt19937 random(11);
    std::normal_distribution<double> gauss(0.0, 1500.0);
    std::vector<int16_t> noise(120 * 8000);
    for (int16_t& v : noise) v = static_cast<int16_t>(std::lround(gauss(random)));
    const Family& f = GetParam().family;
    const Variant& v = GetParam().variant;
    const std::u16string text = u"AFC TEST DE K1ABC 73 K";
    const std::vector<int16_t> x = psk_transmit(f.mode, 1500, text, variant_setup(v));
    const double spacing = 16000.0 / v.symbol_len;
    for (const double tuned : {1500 - spacing / 2, 1500 + spacing / 2}) {
        StationFixture rx;
        Channel& c = psk_receiver(rx, f.mode, tuned, [&v](Channel& ch) {
            channel_set_submode(ch, v.submode);
            ch.afc = true;
        });
        feed_samples(rx, x);
        feed_samples(rx, std::vector<int16_t>(4 * 8000));
        const double held = c.rx_freq / 16.0;
        EXPECT_EQ(char_errors(f.mode == kModeOlivia ? text : upper(text), rx.rx_text(c)), 0) << "from " << tuned;
        EXPECT_NEAR(held, 1500, 1.25) << "from " << tuned;
        feed_samples(rx, noise);
        EXPECT_NEAR(c.rx_freq / 16.0, held, 0.25) << "from " << tuned;
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, OliviaAfc, testing::ValuesIn(every_variant()),
                         [](const testing::TestParamInfo<TripCase>& info) {
                             return std::string(info.param.family.label) + "_" + info.param.variant.label;
                         });

TEST(OliviaReceiver, ResetDropsWhatWasNotYetTaken) {
    StationFixture rx;
    Channel& c = psk_receiver(rx, kModeOlivia, 1500);
    OliviaReceiver& r = *modem_of(c).rx;
    byte_queue_put(r.output, 'x');
    c.modem_ops.rx_init(c);
    EXPECT_EQ(byte_queue_count(r.output), 0);
}

}  // namespace
}  // namespace vantorelle
