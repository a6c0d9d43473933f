// CW recordings made by another implementation must decode here, and so must a hand's uneven keying
// at any speed from 5 to 60 WPM, with the channel defaults.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <tuple>

#include "cli/audio_file.h"
#include "fakes/station_fixture.h"
#include "modems/cw.h"
#include "modems/morse.h"
#include "modems/psk_harness.h"

namespace vantorelle {
namespace {

// How the receiving channel is set up.
enum class Setup {
    kDefaults,  // the channel defaults: 70 Hz, at most 20 WPM, sending 18 WPM
    kMenu,      // the maximum receive speed chosen from the menu while the channel is in CW
    kOperator,  // own transmit speed at the station's speed and the maximum above it, then into CW
};

struct Recording {
    const char* file;
    double freq_hz;
    int wpm;
    int rx_speed;  // maximum receive speed index above the recording's speed
    const char16_t* text;
    double max_percent[3];  // allowed character errors for each Setup
};

// The receiver finds the sender's speed from the first characters whatever it is set to, so every
// setup reads every recording.
constexpr Recording kRecordings[] = {
    {"cw_12.flac", 600, 12, 3, u"FOX NYMPHS GRAB QUICK JIVE WALTZ 5NN", {1.0, 1.0, 1.0}},
    {"cw_18.flac", 800, 18, 4, u"CQ CQ DE TEST123 QUICK ZEPHYRS BLOW VEXING DAFT JIM 73", {1.0, 1.0, 1.0}},
    {"cw_25.flac", 700, 25, 5, u"GLIB JOCKS QUIZ NYMPH TO VEX DWARF 599 K", {1.0, 1.0, 1.0}},
    {"cw_35.flac", 900, 35, 5, u"MR JOCK, TV QUIZ PHD, BAGS FEW LYNX 73 DE TEST123", {1.0, 1.0, 1.0}},
};

const char* setup_name(Setup s) {
    return s == Setup::kDefaults ? "defaults" : s == Setup::kMenu ? "menu" : "operator";
}

class CwRecording : public testing::TestWithParam<std::tuple<Recording, Setup>> {};

TEST_P(CwRecording, DecodesWithinItsCharacterErrorBound) {
    const auto& [p, setup] = GetParam();
    const RecordingResult r = decode_recording(
        p.file, kModeCw, p.freq_hz,
        [&](Channel& c) {
            if (setup == Setup::kDefaults) return;
            c.cw_rx_speed = p.rx_speed;
            if (setup == Setup::kMenu) {
                cw_filter_rebuild(c);
                return;
            }
            c.cw_tx_wpm = p.wpm;
            channel_switch_modem(c);
        },
        p.text);
    ASSERT_TRUE(r.error.empty()) << r.error;
    RecordProperty("character_error_percent", std::to_string(r.percent));
    std::printf("%s (%s): %d errors (%.2f %%)\n", p.file, setup_name(setup), r.errors, r.percent);
    EXPECT_LE(r.percent, p.max_percent[static_cast<int>(setup)])
        << std::string(r.received.begin(), r.received.end());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CwRecording,
                         testing::Combine(testing::ValuesIn(kRecordings),
                                          testing::Values(Setup::kDefaults, Setup::kMenu, Setup::kOperator)),
                         [](const testing::TestParamInfo<std::tuple<Recording, Setup>>& info) {
                             const std::string file(std::get<0>(info.param).file);
                             return file.substr(0, file.find('.')) + "_" +
                                    setup_name(std::get<1>(info.param));
                         });

// With AFC on, tuned exactly or 4 Hz off either way, every recording reads without an error and the
// receiver ends on the sender's frequency.
TEST(CwRecordingAfc, PullsInAndEndsOnTheSender) {
    for (const Recording& p : kRecordings) {
        std::string error;
        const auto samples = read_audio_file(std::string(VANTORELLE_TEST_DATA) + "/" + p.file, error);
        ASSERT_TRUE(samples) << error;
        for (const double off : {-4.0, 0.0, 4.0}) {
            StationFixture rx;
            Channel* channel = nullptr;
            const std::u16string got = psk_receive(rx, kModeCw, p.freq_hz + off, *samples, [&](Channel& c) {
                c.afc = true;
                channel = &c;
            });
            EXPECT_EQ(char_errors(p.text, got), 0)
                << p.file << " from " << off << " Hz: " << std::string(got.begin(), got.end());
            ASSERT_NE(channel, nullptr);
            EXPECT_NEAR(channel->rx_freq, p.freq_hz * 16, 4) << p.file << " from " << off << " Hz";  // 1/4 Hz
        }
    }
}

// A hand key: every element and gap off its nominal length by up to 12 % (dashes 2.6 to 3.4 dots,
// character gaps 2.5 to 3.5, word gaps 6 to 8), a tone with 5 ms raised-cosine edges, a second of
// silence before and after.
std::vector<int16_t> hand_keyed(std::u16string_view text, int wpm, double freq_hz, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> wobble(-1, 1);
    const double dot = 1.2 / wpm * kSampleRate;  // samples
    std::vector<bool> key;
    const auto append = [&](bool down, double units, double spread) {
        const double n = dot * (units + spread * wobble(gen));
        key.insert(key.end(), static_cast<std::size_t>(std::max(n, 1.0)), down);
    };
    append(false, kSampleRate / dot, 0);
    for (char16_t c : text) {
        if (c == u' ') {
            append(false, 4, 1);  // with the character gap before it: six to eight dots
            continue;
        }
        for (const MorseEntry& entry : kMorseTable) {
            if (entry.prosign || entry.chars.front() != c) continue;
            for (std::size_t i = 0; i < entry.code.size(); ++i) {
                append(true, entry.code[i] == '-' ? 3 : 1, entry.code[i] == '-' ? 0.4 : 0.12);
                append(false, i + 1 < entry.code.size() ? 1 : 3, i + 1 < entry.code.size() ? 0.12 : 0.5);
            }
        }
    }
    append(false, kSampleRate / dot, 0);
    std::vector<int16_t> samples(key.size());
    const int edge = kSampleRate / 200;
    double gain = 0;
    for (std::size_t n = 0; n < key.size(); ++n) {
        gain = std::clamp(gain + (key[n] ? 1.0 : -1.0) / edge, 0.0, 1.0);
        const double shaped = 0.5 - 0.5 * std::cos(std::numbers::pi * gain);
        samples[n] =
            static_cast<int16_t>(12000 * shaped * std::sin(2 * std::numbers::pi * freq_hz * n / kSampleRate));
    }
    return samples;
}

class CwHandKeyed : public testing::TestWithParam<int> {};

TEST_P(CwHandKeyed, DecodesAtTheDefaults) {
    const std::u16string text = u"CQ DE TEST123 QUICK ZEPHYRS BLOW 73";
    for (const uint32_t seed : {1u, 2u}) {
        StationFixture rx;
        const std::u16string got = psk_receive(rx, kModeCw, 700, hand_keyed(text, GetParam(), 700, seed));
        EXPECT_EQ(got, text + u" ") << GetParam() << " WPM, seed " << seed << ": "
                                    << std::string(got.begin(), got.end());
    }
}

INSTANTIATE_TEST_SUITE_P(Speeds, CwHandKeyed, testing::Values(5, 12, 18, 25, 30, 35, 45, 60),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "wpm";
                         });

}  // namespace
}  // namespace vantorelle
