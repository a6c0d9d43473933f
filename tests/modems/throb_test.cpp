#include "modems/throb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cli/audio_file.h"
#include "fakes/station_fixture.h"
#include "modems/psk_harness.h"
#include "trx/trx.h"

namespace vantorelle {
namespace {

// The rates and tone grids as an independent table: what the air must carry.
struct Rate {
    ModeId mode;
    int32_t submode;
    const char* label;
    int symbol_len;     // samples
    double spacing_hz;  // tones are centred on the channel frequency
    int tones;
};

constexpr Rate kThrob1{kModeThrob, 33000, "Throb1", 8192, 8.0, 9};
constexpr Rate kThrob2{kModeThrob, 33001, "Throb2", 4096, 8.0, 9};
constexpr Rate kThrob4{kModeThrob, 33002, "Throb4", 2048, 16.0, 9};
constexpr Rate kThrobx1{kModeThrobx, 33000, "Throbx1", 8192, 7.8125, 11};
constexpr Rate kThrobx2{kModeThrobx, 33001, "Throbx2", 4096, 7.8125, 11};
constexpr Rate kThrobx4{kModeThrobx, 33002, "Throbx4", 2048, 15.625, 11};

using Pair = std::pair<int, int>;  // tone numbers, 1-based, lower first; equal for a single tone

ChannelSetup rate_setup(const Rate& r, bool reverse = false) {
    return [r, reverse](Channel& c) {
        channel_set_submode(c, r.submode);
        c.reverse = reverse;
    };
}

std::string narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

double tone_hz(const Rate& r, double freq_hz, int tone) {
    return freq_hz + (tone - 1 - (r.tones - 1) / 2) * r.spacing_hz;
}

// The tones present in each whole symbol of a transmission, by a floating-point DFT at every tone of
// the grid: the two strongest, or one when the second has less than a quarter of the first's power.
std::vector<Pair> tone_pairs(const Rate& r, double freq_hz, const std::vector<int16_t>& samples) {
    std::vector<Pair> pairs;
    for (std::size_t start = 0; start + r.symbol_len <= samples.size(); start += r.symbol_len) {
        std::vector<double> power(static_cast<std::size_t>(r.tones));
        for (int t = 1; t <= r.tones; ++t) {
            const double w = 2.0 * std::numbers::pi * tone_hz(r, freq_hz, t) / 8000.0;
            double re = 0.0;
            double im = 0.0;
            for (int n = 0; n < r.symbol_len; ++n) {
                re += samples[start + n] * std::cos(w * n);
                im += samples[start + n] * std::sin(w * n);
            }
            power[static_cast<std::size_t>(t - 1)] = re * re + im * im;
        }
        std::vector<int> order(static_cast<std::size_t>(r.tones));
        for (int t = 0; t < r.tones; ++t) order[static_cast<std::size_t>(t)] = t;
        std::sort(order.begin(), order.end(), [&](int a, int b) { return power[a] > power[b]; });
        const int a = order[0] + 1;
        const int b = power[order[1]] * 4 < power[order[0]] ? a : order[1] + 1;
        pairs.emplace_back(std::min(a, b), std::max(a, b));
    }
    return pairs;
}

// An independent transmitter: each pair as a flat-top (raised cosine at 4 tps) burst of two tones.
std::vector<int16_t> synthesize(const Rate& r, double freq_hz, const std::vector<Pair>& pairs) {
    std::vector<int16_t> out;
    const int n = r.symbol_len;
    for (const Pair& p : pairs) {
        for (int i = 0; i < n; ++i) {
            double shape;
            if (r.symbol_len == 2048) {
                shape = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * i / n));
            } else if (i < n / 5) {
                shape = 0.5 * (1.0 - std::cos(std::numbers::pi * i / (0.2 * n)));
            } else if (i < 4 * n / 5) {
                shape = 1.0;
            } else {
                shape = 0.5 * (1.0 + std::cos(std::numbers::pi * (i - 4 * n / 5) / (0.2 * n)));
            }
            const double t = i / 8000.0;
            const double v = std::sin(2.0 * std::numbers::pi * tone_hz(r, freq_hz, p.first) * t) +
                             std::sin(2.0 * std::numbers::pi * tone_hz(r, freq_hz, p.second) * t);
            out.push_back(static_cast<int16_t>(std::lround(8000.0 * shape * v)));
        }
    }
    return out;
}

// Another sender of the same pairs: its clock `ppm` off ours, and with `apart` its two tones start each
// symbol in phases of their own (a random pair of them) instead of together.
std::vector<int16_t> synthesize_other(const Rate& r, double freq_hz, const std::vector<Pair>& pairs, double ppm,
                                      bool apart) {
    std::mt19937 gen(99);
    std::uniform_real_distribution<double> turn(0.0, 2.0 * std::numbers::pi);
    const double symbol_s = r.symbol_len / 8000.0;
    std::vector<int16_t> out;
    std::vector<double> phase1(pairs.size()), phase2(pairs.size());
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        phase1[k] = apart ? turn(gen) : 0.0;
        phase2[k] = apart && pairs[k].first != pairs[k].second ? turn(gen) : phase1[k];  // one tone is one
    }
    for (long i = 0;; ++i) {
        const double t = i / 8000.0 * (1.0 + ppm * 1e-6);  // on its clock
        const auto k = static_cast<std::size_t>(t / symbol_s);
        if (k >= pairs.size()) break;
        const double u = t - k * symbol_s;  // into the symbol, seconds
        const double x = u / symbol_s;
        double shape;
        if (r.symbol_len == 2048) {
            shape = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * x));
        } else if (x < 0.2) {
            shape = 0.5 * (1.0 - std::cos(std::numbers::pi * x / 0.2));
        } else if (x < 0.8) {
            shape = 1.0;
        } else {
            shape = 0.5 * (1.0 + std::cos(std::numbers::pi * (x - 0.8) / 0.2));
        }
        const double v = std::sin(2.0 * std::numbers::pi * tone_hz(r, freq_hz, pairs[k].first) * u + phase1[k]) +
                         std::sin(2.0 * std::numbers::pi * tone_hz(r, freq_hz, pairs[k].second) * u + phase2[k]);
        out.push_back(static_cast<int16_t>(std::lround(8000.0 * shape * v)));
    }
    return out;
}

// ---- Construction -------------------------------------------------------------------------------

struct BuildCase {
    ModeId mode;
    int32_t submode;  // as set before the modem is built
    int32_t normalised;
    int32_t symbol_len;
    int32_t tones;
};

class ThrobConstruction : public testing::TestWithParam<BuildCase> {};

TEST_P(ThrobConstruction, NormalisesTheSubmodeAndSwitchesReverseOff) {
    const BuildCase& p = GetParam();
    StationFixture st;
    Channel& c = st.current();
    channel_set_mode(c, p.mode);
    c.submode = p.submode;
    c.reverse = true;
    c.bandwidth = 999;
    channel_switch_modem(c);
    ASSERT_NE(c.modem, nullptr);
    const auto& m = dynamic_cast<const ThrobModem&>(*c.modem);
    EXPECT_EQ(c.submode, p.normalised);
    EXPECT_EQ(m.symbol_len, p.symbol_len);
    EXPECT_EQ(m.n, p.symbol_len / 32);
    EXPECT_EQ(m.tones, p.tones);
    EXPECT_FALSE(c.reverse);
    EXPECT_EQ(c.bandwidth, 0);
    EXPECT_NE(c.modem_ops.rx_process, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Submodes, ThrobConstruction,
                         testing::Values(BuildCase{kModeThrob, 0, 33001, 4096, 9},
                                         BuildCase{kModeThrob, 33000, 33000, 8192, 9},
                                         BuildCase{kModeThrob, 33002, 33002, 2048, 9},
                                         BuildCase{kModeThrobx, 0, 33001, 4096, 11},
                                         BuildCase{kModeThrobx, 33000, 33000, 8192, 11},
                                         BuildCase{kModeThrobx, 33002, 33002, 2048, 11}),
                         [](const testing::TestParamInfo<BuildCase>& info) {
                             return std::string(info.param.mode == kModeThrob ? "Throb" : "Throbx") +
                                    "_submode" + std::to_string(info.param.submode);
                         });

TEST(ThrobLifecycle, AnUnknownSubmodeLeavesTheChannelWithoutAModem) {
    for (const int32_t submode : {33003, 32999, 33017, -1}) {
        StationFixture st;
        Channel& c = st.current();
        channel_set_mode(c, kModeThrob);
        c.submode = submode;
        channel_switch_modem(c);
        EXPECT_EQ(c.modem, nullptr) << submode;
        EXPECT_EQ(c.modem_ops.tx_process, nullptr) << submode;
        EXPECT_EQ(c.modem_ops.destroy, nullptr) << submode;
    }
}

TEST(ThrobLifecycle, DestroyClearsTheSlotsAndTheRecord) {
    StationFixture st;
    Channel& c = st.current();
    channel_set_mode(c, kModeThrobx);
    destroy_and_expect_cleared(c);
}

// ---- The signal on the air ----------------------------------------------------------------------

struct AirCase {
    Rate rate;
    const char16_t* text;
    std::vector<Pair> pairs;  // every symbol, preamble and closing idle included
};

class ThrobOnAir : public testing::TestWithParam<AirCase> {};

TEST_P(ThrobOnAir, SendsTheTonePairsOfTheText) {
    const AirCase& p = GetParam();
    std::u16string echo;
    const std::vector<int16_t> samples = psk_transmit(p.rate.mode, 1000, p.text, rate_setup(p.rate), &echo);
    EXPECT_EQ(samples.size(), p.pairs.size() * static_cast<std::size_t>(p.rate.symbol_len));
    EXPECT_EQ(tone_pairs(p.rate, 1000, samples), p.pairs);
    int peak = 0;
    for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 7000);  // about half scale at the default transmit volume (one half)
    EXPECT_LT(peak, 8300);
    EXPECT_EQ(std::abs(samples[0]), 0);  // the pulse starts from nothing
}

const Pair kIdle{5, 5};
const Pair kXIdle{6, 11};
const Pair kXSpace{1, 6};

INSTANTIATE_TEST_SUITE_P(
    Texts, ThrobOnAir,
    testing::Values(
        // "A" at 2 tps on 1000 Hz: 992 Hz and 1000 Hz together.
        AirCase{kThrob2, u"A", {kIdle, kIdle, kIdle, kIdle, {4, 5}, kIdle}},
        AirCase{kThrob4, u"A", {kIdle, kIdle, kIdle, kIdle, {4, 5}, kIdle}},
        // Shifted characters go out as the shift pair and a second symbol; lower case as upper case.
        AirCase{kThrob2, u"=?e", {kIdle, kIdle, kIdle, kIdle, {4, 6}, {3, 7}, {4, 6}, {1, 9}, {9, 9}, kIdle}},
        AirCase{kThrob1, u"\n", {kIdle, kIdle, kIdle, kIdle, {4, 6}, kIdle, kIdle}},
        // A character without an entry goes out as the space symbol.
        AirCase{kThrob2, u"%", {kIdle, kIdle, kIdle, kIdle, {2, 7}, kIdle}},
        // THROBX idle and space swap after each one sent: two spaces after the preamble are (1,6), (6,11).
        AirCase{kThrobx2, u"  A", {kXIdle, kXSpace, kXIdle, kXSpace, kXSpace, kXIdle, {2, 6}, kXIdle}},
        AirCase{kThrobx1, u"=", {kXIdle, kXSpace, kXIdle, kXSpace, {10, 11}, kXIdle}},
        // The closing symbol is the idle pair even where the alternation has come round to the space pair.
        AirCase{kThrobx2, u"A B", {kXIdle, kXSpace, kXIdle, kXSpace, {2, 6}, kXSpace, {2, 5}, kXIdle}},
        AirCase{kThrobx1, u" ", {kXIdle, kXSpace, kXIdle, kXSpace, kXSpace, kXIdle}}),
    [](const testing::TestParamInfo<AirCase>& info) {
        return std::string(info.param.rate.label) + "_" + std::to_string(info.index);
    });

// Another implementation's THROBX transmissions, symbol for symbol: preamble, text, the idle and space
// alternation and the one closing idle are what ours sends for the same text.
struct PeerCase {
    const char* file;
    Rate rate;
    const char16_t* text;
};

class ThrobxPeer : public testing::TestWithParam<PeerCase> {};

TEST_P(ThrobxPeer, OurTransmissionOfThePeersTextCarriesItsSymbols) {
    const PeerCase& p = GetParam();
    std::string error;
    auto peer = read_audio_file(std::string(VANTORELLE_TEST_DATA) + "/" + p.file, error);
    ASSERT_TRUE(peer) << error;
    // The recording stops a few samples short of its last symbol's end.
    peer->resize((peer->size() + p.rate.symbol_len - 1) / p.rate.symbol_len * p.rate.symbol_len, 0);
    const std::vector<int16_t> ours = psk_transmit(kModeThrobx, 1000, p.text, rate_setup(p.rate));
    EXPECT_EQ(tone_pairs(p.rate, 1000, ours), tone_pairs(p.rate, 1000, *peer));
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, ThrobxPeer,
    testing::Values(PeerCase{"throbx1.flac", kThrobx1, u"JIVED FOX NYMPH GRABS QUICK WALTZ 78"},
                    PeerCase{"throbx2.flac", kThrobx2,
                             u"CRAZY FREDRICK BOUGHT MANY VERY EXQUISITE OPAL JEWELS 90"}),
    [](const testing::TestParamInfo<PeerCase>& info) { return info.param.rate.label; });

TEST(ThrobOnAir, EchoesEachCharacterAndWritesAtMostOneBlockPerCall) {
    StationFixture tx;
    Channel& c = tx.current();
    channel_set_mode(c, kModeThrob);
    channel_set_submode(c, kThrob1Tps);
    channel_append_tx_text(c, u"a=%\xAE");
    channel_send(c);
    tx.audio.play_out();
    for (std::size_t i = 0; i + 1 < tx.audio.written.size(); ++i)
        ASSERT_EQ(tx.audio.written[i].size(), static_cast<std::size_t>(kBlockSamples)) << i;
    EXPECT_EQ(tx.rx_text(c), u"\r\nA=%");  // sent text starts a line of its own
    EXPECT_EQ(c.state, kReceive);
    EXPECT_EQ(tx.station.sound.pending_total, 0);
    EXPECT_EQ(tx.station.sound.pending_done, 0);
}

// With an ATS3 transceiver each symbol is four signalling words lasting a quarter symbol each.
TEST(ThrobOnAir, Ats3SymbolsLastOneSymbolEach) {
    for (const int32_t type : {kTrxAts3Bell202, kTrxAts3Manchester}) {
        std::size_t lengths[2];
        for (int extra = 0; extra < 2; ++extra) {
            const std::vector<int16_t> samples = psk_transmit(
                kModeThrob, 1000, extra ? u"A=" : u"A", [type](Channel& c) { c.station->trx.type = type; });
            lengths[extra] = samples.size();
        }
        // "=" is two symbols: the shift and its second symbol.
        EXPECT_EQ(lengths[1] - lengths[0], 2u * 4096u) << type;
    }
}

// ---- Round trips --------------------------------------------------------------------------------

class ThrobRoundTrip : public testing::TestWithParam<Rate> {};

TEST_P(ThrobRoundTrip, DecodesWhatWasSent) {
    const Rate& r = GetParam();
    const std::u16string text = r.mode == kModeThrob ? u"CQ DE TEST 73, (0123456789) 'A/B'. K=?@"
                                                     : u"cq de test #1: \"+-;\" (0)? A/B! me@x = 9";
    std::u16string upper = text;
    for (char16_t& ch : upper)
        if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - u'a' + u'A');
    std::u16string echo;
    const std::vector<int16_t> samples = psk_transmit(r.mode, 1200, text, rate_setup(r), &echo);
    EXPECT_EQ(echo, u"\r\n" + upper);  // sent text starts a line of its own
    StationFixture rx;
    const std::u16string received = psk_receive(rx, r.mode, 1200, samples, rate_setup(r), 0);
    EXPECT_EQ(char_errors(upper, received), 0) << narrow(received);
}

TEST_P(ThrobRoundTrip, ReverseOnBothEndsMirrorsTheTones) {
    const Rate& r = GetParam();
    const std::u16string text = u"MIRRORED TONES 42";
    const std::vector<int16_t> samples = psk_transmit(r.mode, 1200, text, rate_setup(r, true));
    StationFixture rx;
    EXPECT_EQ(char_errors(text, psk_receive(rx, r.mode, 1200, samples, rate_setup(r, true), 0)), 0);
    StationFixture plain;
    EXPECT_GT(char_errors(text, psk_receive(plain, r.mode, 1200, samples, rate_setup(r), 0)), 5);
}

INSTANTIATE_TEST_SUITE_P(Rates, ThrobRoundTrip,
                         testing::Values(kThrob1, kThrob2, kThrob4, kThrobx1, kThrobx2, kThrobx4),
                         [](const testing::TestParamInfo<Rate>& info) { return info.param.label; });

TEST(ThrobRoundTrip, LineBreaksArriveAsLineBreaks) {
    const std::vector<int16_t> samples = psk_transmit(kModeThrob, 1000, u"AB\nCD", rate_setup(kThrob2));
    StationFixture rx;
    const std::u16string received = psk_receive(rx, kModeThrob, 1000, samples, rate_setup(kThrob2), 0);
    EXPECT_NE(received.find(u"AB\r\nCD"), std::u16string::npos) << narrow(received);
}

// Moderate noise, well above where THROB begins to fail: the text must come through intact, also
// through the squelch at its middle setting.
struct NoiseCase {
    Rate rate;
    double snr_db;  // in 2500 Hz
};

class ThrobNoise : public testing::TestWithParam<NoiseCase> {};

TEST_P(ThrobNoise, DecodesThroughNoise) {
    const NoiseCase& p = GetParam();
    const std::u16string text = u"THE QUICK BROWN FOX 1234";
    std::vector<int16_t> samples = psk_transmit(p.rate.mode, 1500, text, rate_setup(p.rate));
    samples.insert(samples.begin(), 4000, 0);
    const std::vector<int16_t> noisy = add_noise(samples, p.snr_db, 4242);
    for (const bool squelch : {false, true}) {
        StationFixture rx;
        const std::u16string received = psk_receive(rx, p.rate.mode, 1500, noisy, [&](Channel& c) {
            rate_setup(p.rate)(c);
            c.squelch_on = squelch;
            c.squelch_level = 50;
        }, 0);
        EXPECT_EQ(char_errors(text, received), 0) << "squelch " << squelch << ": " << narrow(received);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ThrobNoise,
                         testing::Values(NoiseCase{kThrob1, -14.0}, NoiseCase{kThrob2, -12.0},
                                         NoiseCase{kThrob4, -8.0}, NoiseCase{kThrobx1, -14.0},
                                         NoiseCase{kThrobx2, -12.0}),
                         [](const testing::TestParamInfo<NoiseCase>& info) { return info.param.rate.label; });

// What another sender may do differently: a clock a little off ours, or tones that do not start each
// symbol together (which the coherent pair decision must notice and do without). Through noise well
// above the limit, a text long enough for the receiver to have settled on the sender comes out whole.
struct SenderCase {
    Rate rate;
    double ppm;
    bool apart;
};

class ThrobSender : public testing::TestWithParam<SenderCase> {};

TEST_P(ThrobSender, DecodesThroughNoise) {
    const SenderCase& p = GetParam();
    const std::u16string text = u"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 PACK MY BOX WITH FIVE DOZEN JUGS";
    const std::vector<Pair> pairs = tone_pairs(p.rate, 1500, psk_transmit(p.rate.mode, 1500, text, rate_setup(p.rate)));
    std::vector<int16_t> samples = synthesize_other(p.rate, 1500, pairs, p.ppm, p.apart);
    samples.insert(samples.begin(), 4000, 0);
    StationFixture rx;
    const std::u16string received =
        psk_receive(rx, p.rate.mode, 1500, add_noise(samples, -12, 77), rate_setup(p.rate), 0);
    EXPECT_EQ(char_errors(text, received), 0) << narrow(received);
}

INSTANTIATE_TEST_SUITE_P(Senders, ThrobSender,
                         testing::Values(SenderCase{kThrob2, 0, true}, SenderCase{kThrobx2, 0, true},
                                         SenderCase{kThrob4, 0, true}, SenderCase{kThrob2, 200, false},
                                         SenderCase{kThrob2, -200, false}, SenderCase{kThrobx1, 200, false}),
                         [](const testing::TestParamInfo<SenderCase>& info) {
                             return std::string(info.param.rate.label) + "_" + std::to_string(info.index);
                         });

// ---- Receiver details ---------------------------------------------------------------------------

struct PairCase {
    Rate rate;
    std::vector<Pair> pairs;
    const char16_t* printed;
};

class ThrobPairs : public testing::TestWithParam<PairCase> {};

TEST_P(ThrobPairs, PrintsWhatThePairSequenceMeans) {
    const PairCase& p = GetParam();
    std::vector<Pair> pairs(4, p.rate.mode == kModeThrob ? kIdle : kXIdle);
    pairs.insert(pairs.end(), p.pairs.begin(), p.pairs.end());
    pairs.push_back(p.rate.mode == kModeThrob ? kIdle : kXIdle);
    StationFixture rx;
    const std::u16string received =
        psk_receive(rx, p.rate.mode, 1000, synthesize(p.rate, 1000, pairs), rate_setup(p.rate), 0);
    // Whatever the edges of the signal print, the sequence sits between the A and the B around it.
    const std::size_t first = received.find(u'A');
    const std::size_t last = received.rfind(u'B');
    ASSERT_NE(first, std::u16string::npos) << narrow(received);
    ASSERT_NE(last, std::u16string::npos) << narrow(received);
    EXPECT_EQ(received.substr(first + 1, last - first - 1), std::u16string(p.printed)) << narrow(received);
}

const Pair kA{4, 5};
const Pair kB{1, 2};
const Pair kXA{2, 6};
const Pair kXB{2, 5};

INSTANTIATE_TEST_SUITE_P(
    Sequences, ThrobPairs,
    testing::Values(
        // The shift pair then (3,7) is "="; then any other pair prints nothing (here I's pair).
        PairCase{kThrob2, {kA, {4, 6}, {3, 7}, {4, 6}, {1, 9}, {4, 6}, {2, 8}, kB}, u"=?@"},
        PairCase{kThrob2, {kA, {4, 6}, {3, 4}, {4, 6}, {5, 5}, kB}, u"\r\n"},
        PairCase{kThrob4, {kA, {4, 6}, {2, 3}, {2, 3}, kB}, u"K"},
        // Idles between THROB characters print nothing.
        PairCase{kThrob1, {kA, kIdle, kIdle, {2, 7}, kB}, u" "},
        // THROBX: a run of alternating space and idle symbols prints one space.
        PairCase{kThrobx2, {kXA, kXSpace, kXIdle, kXSpace, kXB}, u" "},
        PairCase{kThrobx1, {kXA, {5, 6}, kXSpace, kXIdle, {10, 11}, kXB}, u"E ="}),
    [](const testing::TestParamInfo<PairCase>& info) {
        return std::string(info.param.rate.label) + "_" + std::to_string(info.index);
    });

// Equal tones must come out equally strong, the outer ones too, which the input filter passes weaker:
// otherwise the decision favours the inner tones.
TEST(ThrobReceiver, HearsEveryToneEquallyStrong) {
    for (const Rate& r : {kThrob2, kThrob4, kThrobx2}) {
        std::vector<double> energies;
        for (int t = 1; t <= r.tones; ++t) {
            StationFixture rx;
            Channel& c = psk_receiver(rx, r.mode, 1000, rate_setup(r));
            // Eight symbols of one tone, so that the receiver's timing has settled on them.
            feed_samples(rx, synthesize(r, 1000, std::vector<Pair>(8, Pair{t, t == r.tones ? 1 : t + 1})));
            const auto& m = dynamic_cast<const ThrobModem&>(*c.modem);
            energies.push_back(static_cast<double>(m.rx.energy[t - 1]));
        }
        for (int t = 0; t < r.tones; ++t) EXPECT_NEAR(energies[t] / energies[r.tones / 2], 1.0, 0.05) << r.label << " tone " << t + 1;
    }
}

// Silence holds no tones: nothing is printed, also with the squelch off.
TEST(ThrobReceiver, SilencePrintsNothing) {
    for (const Rate& r : {kThrob1, kThrob4, kThrobx2}) {
        StationFixture rx;
        Channel& c = psk_receiver(rx, r.mode, 1000, rate_setup(r));
        for (int b = 0; b < 20; ++b) rx.feed();
        EXPECT_EQ(rx.rx_text(c), u"") << r.label;
    }
}

// A signal 2 Hz high is pulled in within the preamble when clean; a weak one, whose tones the
// correlators hardly hear that far off, is pulled in by the average over all tones within a few
// characters (which come out garbled until then). Either is held to a fraction of a hertz (32 units
// is 2 Hz).
TEST(ThrobReceiver, AfcPullsInASignalTwoHertzHigh) {
    const std::u16string text = u"AFC TEST AFC TEST AFC TEST AFC TEST AFC TEST AFC TEST";
    struct Case {
        Rate rate;
        double snr_db;  // 99: clean
        bool tx_lock;
        int errors;  // at most, all before the last 20 characters
    };
    for (const Case& k : {Case{kThrob2, 99, false, 0}, Case{kThrob2, 99, true, 0}, Case{kThrob2, -16, false, 8},
                          Case{kThrobx1, -16, false, 8}, Case{kThrob4, -12, false, 8}}) {
        std::vector<int16_t> samples = psk_transmit(k.rate.mode, 1002, text, rate_setup(k.rate));
        if (k.snr_db < 99) samples = add_noise(samples, k.snr_db, 5);
        StationFixture rx;
        Channel& c = psk_receiver(rx, k.rate.mode, 1000, [&](Channel& ch) {
            rate_setup(k.rate)(ch);
            ch.afc = true;
            channel_set_tx_lock(ch, k.tx_lock);
        });
        feed_samples(rx, samples);
        const std::string what = std::string(k.rate.label) + " at " + std::to_string(k.snr_db) + " dB";
        EXPECT_GE(c.rx_freq, 16000 + 24) << what;
        EXPECT_LE(c.rx_freq, 16000 + 40) << what;
        EXPECT_EQ(c.tx_freq, k.tx_lock ? 16000 : c.rx_freq) << what;
        const std::u16string got = rx.rx_text(c);
        EXPECT_LE(char_errors(text, got), k.errors) << what << ": " << narrow(got);
        EXPECT_NE(got.find(text.substr(text.size() - 20)), std::u16string::npos) << what << ": " << narrow(got);
    }
}

// Exactly half a spacing off, the tones of the text sit halfway between the correlators, and which way
// the average over all of them points is noise's choice; the preamble's idle tone says which. A noisy
// copy, the receiver listening before it or not, must end on the signal and not a tone away (a coin
// toss for a receiver led by the average alone), from either side, the text whole after its first few
// characters.
TEST(ThrobReceiver, AfcPullsInFromHalfASpacingThroughNoise) {
    const std::u16string text = u"BLOWZY RED VIXENS FIGHT FOR A QUICK JUMP 56 THE QUICK BROWN FOX";
    const std::vector<int16_t> clean = psk_transmit(kModeThrob, 1000, text, rate_setup(kThrob4));
    for (const int lead : {0, 4000}) {
        std::vector<int16_t> samples(static_cast<std::size_t>(lead), 0);
        samples.insert(samples.end(), clean.begin(), clean.end());
        for (const double offset : {-8.0, 8.0}) {
            for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
                StationFixture rx;
                Channel& c = psk_receiver(rx, kModeThrob, 1000 + offset, [&](Channel& ch) {
                    rate_setup(kThrob4)(ch);
                    ch.afc = true;
                });
                feed_samples(rx, add_noise(samples, -10, seed));
                const std::string what =
                    std::to_string(offset) + " Hz, lead " + std::to_string(lead) + ", seed " + std::to_string(seed);
                EXPECT_NEAR(c.rx_freq, 16000, 8) << what << " (1/16 Hz)";
                const std::u16string got = rx.rx_text(c);
                EXPECT_LE(char_errors(text, got), 8) << what << ": " << narrow(got);
                EXPECT_NE(got.find(text.substr(text.size() - 40)), std::u16string::npos) << what << ": " << narrow(got);
            }
        }
    }
}

}  // namespace
}  // namespace vantorelle
