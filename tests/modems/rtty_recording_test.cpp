// Recordings made by another implementation of RTTY must decode here. Its mark is the upper tone, so
// they are decoded with reverse on.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/audio_file.h"
#include "fakes/station_fixture.h"
#include "modems/psk_harness.h"
#include "modems/rtty.h"

namespace vantorelle {
namespace {

// One row makes one test case: the submode and frequency set up the receiver, and the text is what
// the recording must print.
struct Recording {
    const char* file;
    int32_t submode;
    double freq_hz;
    // Must not be empty, since its length divides the error count.
    const char16_t* text;
};

class RttyRecording : public testing::TestWithParam<Recording> {};

TEST_P(RttyRecording, DecodesWithAtMostTwoPercentCharacterErrors) {
    const Recording& p = GetParam();
    std::string error;
    const auto samples = read_audio_file(std::string(VANTORELLE_TEST_DATA) + "/" + p.file, error);
    // Ends the test with the reader's message when the file can't be read, so the dereference of
    // samples below is reached only with audio in hand.
    ASSERT_TRUE(samples) << error;
    StationFixture rx;
    const std::u16string received = psk_receive(rx, kModeRtty, p.freq_hz, *samples, [&](Channel& c) {
        channel_set_submode(c, p.submode);
        c.reverse = true;
    });
    const std::u16string expected(p.text);
    const int errors = char_errors(expected, received);
    // The rate is relative to the sent text, not to what was received. All four texts are 41 to 43
    // characters long, so a single error already gives at least 100 / 43 = 2.33 % and fails the 2
    // % limit; only a text of 50 characters or more would leave room for one.
    const double rate = 100.0 * errors / static_cast<double>(expected.size());
    // Recorded and printed before the check, so passing runs report their rate too.
    RecordProperty("character_error_percent", std::to_string(rate));
    std::printf("%s: %d errors in %zu characters (%.2f %%)\n", p.file, errors, expected.size(), rate);
    EXPECT_LE(rate, 2.0) << std::string(received.begin(), received.end());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RttyRecording,
                         testing::Values(Recording{"rtty_45_170.flac", kRttyHam45Shift170, 1500,
                                                   u"THE FIVE BOXING WIZARDS JUMP QUICKLY 12345"},
                                         Recording{"rtty_45_200.flac", kRttyHam45Shift200, 1500,
                                                   u"HOW VEXINGLY QUICK DAFT ZEBRAS JUMP 67890"},
                                         Recording{"rtty_50_85.flac", kRttyDwd50Shift85, 1500,
                                                   u"JACKDAWS LOVE MY BIG SPHINX OF QUARTZ 24680"},
                                         Recording{"rtty_50_450.flac", kRttyDwd50Shift450, 1500,
                                                   u"WALTZ, BAD NYMPH, FOR QUICK JIGS VEX 97531"}),
                         [](const testing::TestParamInfo<Recording>& info) {
                             const std::string file(info.param.file);
                             // Test names may hold only letters, digits and underscores, so the
                             // name stops before the first dot: rtty_45_170.flac becomes
                             // rtty_45_170. Names must also be unique, so a second row for the
                             // same file would clash.
                             return file.substr(0, file.find('.'));
                         });

}  // namespace
}  // namespace vantorelle
