// Recordings made by another implementation of these modes must decode here.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>

#include "cli/audio_file.h"
#include "fakes/station_fixture.h"
#include "modems/psk_harness.h"

namespace vantorelle {
namespace {

struct Recording {
    const char* file;
    ModeId mode;
    double freq_hz;
    const char16_t* text;  // framed on the air by CR STX CR ... CR EOT CR, which the pane shows as new lines
};

// Decoded as recorded (no AFC, no squelch) and with the settings an operator would use on the air.
class MfskRecording : public testing::TestWithParam<std::tuple<Recording, bool>> {};

TEST_P(MfskRecording, DecodesWithAtMostTwoPercentCharacterErrors) {
    const auto& [p, operating] = GetParam();
    std::string error;
    const auto samples = read_audio_file(std::string(VANTORELLE_TEST_DATA) + "/" + p.file, error);
    ASSERT_TRUE(samples) << error;
    StationFixture rx;
    const std::u16string received = psk_receive(rx, p.mode, p.freq_hz, *samples, [&](Channel& c) {
        c.afc = operating;
        c.squelch_on = operating;
    });
    const std::u16string expected(p.text);
    const int errors = char_errors(expected, received);
    const double rate = 100.0 * errors / static_cast<double>(expected.size());
    RecordProperty("character_error_percent", std::to_string(rate));
    std::printf("%s%s: %d errors in %zu characters (%.2f %%)\n", p.file, operating ? " (AFC, squelch)" : "",
                errors, expected.size(), rate);
    EXPECT_LE(rate, 2.0) << std::string(received.begin(), received.end());
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, MfskRecording,
    testing::Combine(testing::Values(Recording{"mfsk16.flac", kModeMfsk16, 1000,
                                               u"Bright vixens jump; dozy fowl quack. 0123456789"},
                                     // This sender centres its 32 tones on the channel frequency (1000 Hz),
                                     // half a tone below where our tone 0 sits for the same frequency.
                                     Recording{"mfsk8.flac", kModeMfsk8, 996.09375,
                                               u"Quick wafting zephyrs vex bold Jim 4321"}),
                     testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<Recording, bool>>& info) {
        const std::string file(std::get<0>(info.param).file);
        return file.substr(0, file.find('.')) + (std::get<1>(info.param) ? "_afc_squelch" : "_plain");
    });

}  // namespace
}  // namespace vantorelle
