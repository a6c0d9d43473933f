// CW recordings made by another implementation must decode here.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>

#include "modems/cw.h"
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

// The defaults and a menu change leave the dot/dash learning to start from 18 WPM, so the first
// characters of a slow or fast recording come out wrong until the first dot/dash pairs are learned.
constexpr Recording kRecordings[] = {
    {"cw_12.flac", 600, 12, 3, u"FOX NYMPHS GRAB QUICK JIVE WALTZ 5NN", {2.8, 2.8, 2.0}},
    {"cw_18.flac", 800, 18, 4, u"CQ CQ DE TEST123 QUICK ZEPHYRS BLOW VEXING DAFT JIM 73", {2.0, 2.0, 2.0}},
    {"cw_25.flac", 700, 25, 5, u"GLIB JOCKS QUIZ NYMPH TO VEX DWARF 599 K", {2.0, 2.0, 2.0}},
    {"cw_35.flac", 900, 35, 5, u"MR JOCK, TV QUIZ PHD, BAGS FEW LYNX 73 DE TEST123", {12.3, 10.3, 2.0}},
};

const char* setup_name(Setup s) {
    return s == Setup::kDefaults ? "defaults" : s == Setup::kMenu ? "menu" : "operator";
}

class CwRecording : public testing::TestWithParam<std::tuple<Recording, Setup>> {};

TEST_P(CwRecording, DecodesWithinItsCharacterErrorBound) {
    const auto& [p, setup] = GetParam();
    const RecordingResult r = decode_recording(p.file, kModeCw, p.freq_hz, [&](Channel& c) {
        if (setup == Setup::kDefaults) return;
        c.cw_rx_speed = p.rx_speed;
        if (setup == Setup::kMenu) {
            cw_filter_rebuild(c);
            return;
        }
        c.cw_tx_wpm = p.wpm;
        channel_switch_modem(c);
    }, p.text);
    ASSERT_TRUE(r.error.empty()) << r.error;
    RecordProperty("character_error_percent", std::to_string(r.percent));
    std::printf("%s (%s): %d errors (%.2f %%)\n", p.file, setup_name(setup), r.errors, r.percent);
    EXPECT_LE(r.percent, p.max_percent[static_cast<int>(setup)]) << std::string(r.received.begin(), r.received.end());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CwRecording,
                         testing::Combine(testing::ValuesIn(kRecordings),
                                          testing::Values(Setup::kDefaults, Setup::kMenu, Setup::kOperator)),
                         [](const testing::TestParamInfo<std::tuple<Recording, Setup>>& info) {
                             const std::string file(std::get<0>(info.param).file);
                             return file.substr(0, file.find('.')) + "_" +
                                    setup_name(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace vantorelle
