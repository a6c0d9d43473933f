// THROB and THROBX recordings made by another implementation must decode here; that transmitter
// prints noise characters around the text, so only the best-matching stretch counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/audio_file.h"
#include "fakes/station_fixture.h"
#include "modems/psk_harness.h"

namespace vantorelle {
namespace {

struct Recording {
    // Path below VANTORELLE_TEST_DATA; the part before its first dot also names the test case, so
    // it must be unique and hold nothing googletest rejects in a name.
    const char* file;
    ModeId mode;
    // Read together with the mode: 33000 selects 9 tones for THROB but 11 for THROBX.
    int32_t submode;
    const char16_t* text;
};

class ThrobRecording : public testing::TestWithParam<Recording> {};

TEST_P(ThrobRecording, DecodesWithAtMostTwoPercentCharacterErrors) {
    const Recording& p = GetParam();
    std::string error;
    const auto samples = read_audio_file(std::string(VANTORELLE_TEST_DATA) + "/" + p.file, error);
    // Must stop the test here, since the samples are dereferenced below.
    ASSERT_TRUE(samples) << error;
    StationFixture rx;
    const std::u16string received =
        psk_receive(rx, p.mode, 1000, *samples, [&](Channel& c) { channel_set_submode(c, p.submode); });
    const std::u16string expected(p.text);
    const int errors = char_errors(expected, received);
    // The text must not be empty, as its length is the divisor.
    const double rate = 100.0 * errors / static_cast<double>(expected.size());
    // Recorded before the check, so the report carries the rate for passing runs too.
    RecordProperty("character_error_percent", std::to_string(rate));
    std::printf("%s: %d errors in %zu characters (%.2f %%)\n", p.file, errors, expected.size(), rate);
    // With texts this short the limit is nearly zero errors: one in 40 characters is 2.5 % and
    // fails, and only the 56-character text can absorb one (1.79 %).
    EXPECT_LE(rate, 2.0) << std::string(received.begin(), received.end());
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ThrobRecording,
    testing::Values(
        Recording{"throb1.flac", kModeThrob, 33000, u"JUMBY FOX QUIZ, PAW DECK. 12 QUICK GNATS"},
        Recording{"throb2.flac", kModeThrob, 33001, u"THE JAY, PIG, FOX, ZEBRA AND MY WOLVES QUACK 34"},
        Recording{"throb4.flac", kModeThrob, 33002, u"BLOWZY RED VIXENS FIGHT FOR A QUICK JUMP 56"},
        Recording{"throbx1.flac", kModeThrobx, 33000, u"JIVED FOX NYMPH GRABS QUICK WALTZ 78"},
        Recording{"throbx2.flac", kModeThrobx, 33001,
                  u"CRAZY FREDRICK BOUGHT MANY VERY EXQUISITE OPAL JEWELS 90"}),
    [](const testing::TestParamInfo<Recording>& info) {
        const std::string file(info.param.file);
        // "throb1.flac" gives the case name "throb1", as googletest allows no dot there.
        return file.substr(0, file.find('.'));
    });

}  // namespace
}  // namespace vantorelle
