// The library's modulator against the program's own transmit path: the same samples, bit for bit.
#include <vantorelle/modem.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modems/psk_harness.h"

namespace vantorelle {
namespace {

// Each case sends one text twice with the same 1000.0 setting, through psk_transmit and through a
// Modulator, then compares lengths and samples. The Modulator is created by mode name, given its
// text, finished and only then pulled. A row's mode and mode_name must mean the same mode, or two
// different signals are compared.
struct SameCase {
    const char* name;
    ModeId mode;
    const char* mode_name;
};

class ModemLibraryAgainstStation : public ::testing::TestWithParam<SameCase> {};

TEST_P(ModemLibraryAgainstStation, WritesTheSamplesAStationsSendPlays) {
    const SameCase& c = GetParam();
    const std::vector<int16_t> station = psk_transmit(c.mode, 1000.0, u"CQ DE TEST 73");
    auto tx = Modulator::create(c.mode_name, "", 1000.0);  // the station's default volume
    ASSERT_NE(tx, nullptr);
    tx->push_text("CQ DE TEST 73");
    tx->finish();
    // The extra 50000 samples let a library signal that runs too long show its surplus in the size
    // check. A single pull must drain the modulator, which done() confirms.
    std::vector<int16_t> library(station.size() + 50000);
    library.resize(tx->pull_samples(library.data(), library.size()));
    EXPECT_TRUE(tx->done());
    EXPECT_EQ(library.size(), station.size());
    // Comparing inside EXPECT_TRUE keeps a failure message short; EXPECT_EQ would print elements
    // of both vectors.
    EXPECT_TRUE(library == station);
}

INSTANTIATE_TEST_SUITE_P(Modes, ModemLibraryAgainstStation,
                         ::testing::Values(SameCase{"BPSK31", kModeBpsk31, "BPSK31"},
                                           SameCase{"QPSK31", kModeQpsk31, "QPSK31"},
                                           SameCase{"RTTY", kModeRtty, "RTTY"}, SameCase{"CW", kModeCw, "CW"},
                                           SameCase{"MFSK16", kModeMfsk16, "MFSK16"},
                                           SameCase{"THROB", kModeThrob, "THROB"},
                                           SameCase{"FELDHELL", kModeFeldhell, "FELDHELL"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorelle
