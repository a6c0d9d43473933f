// The independent program's clean recordings, decoded through the whole station with AFC on: tuned
// exactly and a quarter of a tone spacing (or baud rate) to either side they print their text without an
// error and AFC ends on the signal.
#include "cli/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "cer.h"
#include "cli/audio_file.h"
#include "modems/olivia.h"
#include "modems/rtty.h"
#include "modems/throb.h"

namespace vantorelle {
namespace {

// Decodes recordings with a known text and frequency through session_decode, with the receiver
// deliberately mistuned and AFC on. Each table row supplies the mode, the true frequency, the
// spacing that scales the mistuning, and the expected text. The parameterised test pairs a row
// with an offset in spacings, tunes the channel that far off, and then compares both the printed
// text and the frequency AFC ended on. One suite runs the whole table at small offsets; a second
// runs two MFSK rows at nearly half a spacing.
struct PeerFile {
    const char* file;
    ModeId mode;
    int submode;
    double freq_hz;
    bool reverse;
    // Scales both the mistuning and the final tolerance. At 125 Hz a quarter spacing is 31.25 Hz
    // off, and AFC must end within 125 / 128, about 0.98 Hz. For spacings of 32 Hz or less the
    // tolerance stays at 0.25 Hz.
    double spacing_hz;  // tone spacing, or the baud rate of a one-tone mode
    const char16_t* text;
};

// Row order matters: the MFSK suite below picks rows 11 and 12 by index, so a row added or removed
// above mfsk16 would silently give it other modes. The part of the file name before the dot
// becomes the test name and must be unique. For Olivia and Contestia, which share the submode
// constants, the spacing is bandwidth over tone count: 1000 / 16 = 62.5 Hz.
constexpr PeerFile kPeerFiles[] = {
    {"bpsk31.flac", kModeBpsk31, 0, 1000, false, 31.25, u"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789"},
    {"qpsk31.flac", kModeQpsk31, 0, 1200, false, 31.25, u"PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS 2468"},
    {"bpsk63.flac", kModePsk63, 0, 1500, false, 62.5, u"SPHINX OF BLACK QUARTZ, JUDGE MY VOW. 13579"},
    {"rtty_45_170.flac", kModeRtty, kRttyHam45Shift170, 1500, true, 45.45, u"THE FIVE BOXING WIZARDS JUMP QUICKLY 12345"},
    {"rtty_45_200.flac", kModeRtty, kRttyHam45Shift200, 1500, true, 45.45, u"HOW VEXINGLY QUICK DAFT ZEBRAS JUMP 67890"},
    {"rtty_50_85.flac", kModeRtty, kRttyDwd50Shift85, 1500, true, 50, u"JACKDAWS LOVE MY BIG SPHINX OF QUARTZ 24680"},
    {"rtty_50_450.flac", kModeRtty, kRttyDwd50Shift450, 1500, true, 50, u"WALTZ, BAD NYMPH, FOR QUICK JIGS VEX 97531"},
    {"cw_12.flac", kModeCw, 0, 600, false, 16, u"FOX NYMPHS GRAB QUICK JIVE WALTZ 5NN"},
    {"cw_18.flac", kModeCw, 0, 800, false, 16, u"CQ CQ DE TEST123 QUICK ZEPHYRS BLOW VEXING DAFT JIM 73"},
    {"cw_25.flac", kModeCw, 0, 700, false, 16, u"GLIB JOCKS QUIZ NYMPH TO VEX DWARF 599 K"},
    {"cw_35.flac", kModeCw, 0, 900, false, 16, u"MR JOCK, TV QUIZ PHD, BAGS FEW LYNX 73 DE TEST123"},
    {"mfsk16.flac", kModeMfsk16, 0, 1000, false, 15.625, u"Bright vixens jump; dozy fowl quack. 0123456789"},
    {"mfsk8.flac", kModeMfsk8, 0, 1000, false, 7.8125, u"Quick wafting zephyrs vex bold Jim 4321"},
    {"throb1.flac", kModeThrob, kThrob1Tps, 1000, false, 8, u"JUMBY FOX QUIZ, PAW DECK. 12 QUICK GNATS"},
    {"throb2.flac", kModeThrob, kThrob2Tps, 1000, false, 8, u"THE JAY, PIG, FOX, ZEBRA AND MY WOLVES QUACK 34"},
    {"throb4.flac", kModeThrob, kThrob4Tps, 1000, false, 16, u"BLOWZY RED VIXENS FIGHT FOR A QUICK JUMP 56"},
    {"throbx1.flac", kModeThrobx, kThrob1Tps, 1000, false, 7.8125, u"JIVED FOX NYMPH GRABS QUICK WALTZ 78"},
    {"throbx2.flac", kModeThrobx, kThrob2Tps, 1000, false, 7.8125,
     u"CRAZY FREDRICK BOUGHT MANY VERY EXQUISITE OPAL JEWELS 90"},
    {"olivia_4_250.flac", kModeOlivia, kOlivia4x250, 1500, false, 62.5,
     u"Olivia four: the quick onyx goblin jumps over the lazy dwarf"},
    {"olivia_4_500.flac", kModeOlivia, kOlivia4x500, 1500, false, 125, u"Two driven jocks help fax my big quiz 4/500"},
    {"olivia_8_250.flac", kModeOlivia, kOlivia8x250, 1500, false, 31.25, u"Five quacking zephyrs jolt my wax bed 8/250"},
    {"olivia_8_500.flac", kModeOlivia, kOlivia8x500, 1500, false, 62.5,
     u"Grumpy wizards make toxic brew for the evil queen and jack 8/500"},
    {"olivia_16_500.flac", kModeOlivia, kOlivia16x500, 1500, false, 31.25,
     u"The quick brown fox jumps over the lazy dog 16/500"},
    {"olivia_16_1000.flac", kModeOlivia, kOlivia16x1000, 1500, false, 62.5,
     u"Amazingly few discotheques provide jukeboxes 16/1000"},
    {"olivia_32_1000.flac", kModeOlivia, kOlivia32x1000, 1500, false, 31.25,
     u"Heavy boxes perform quick waltzes and jigs 32/1000"},
    {"contestia_4_250.flac", kModeContestia, kOlivia4x250, 1500, false, 62.5,
     u"CONTESTIA FOUR: JACK QUIETLY MOVED UP FRONT AND SEIZED THE BIG BALL"},
    {"contestia_4_500.flac", kModeContestia, kOlivia4x500, 1500, false, 125,
     u"SIX BIG DEVILS FROM JAPAN QUICKLY FORGOT HOW TO WALTZ 4/500"},
    {"contestia_8_250.flac", kModeContestia, kOlivia8x250, 1500, false, 31.25,
     u"BIG JUNE FOX QUICKLY WALTZED PAST MY CAB 8/250"},
    {"contestia_8_500.flac", kModeContestia, kOlivia8x500, 1500, false, 62.5,
     u"WE PROMPTLY JUDGED ANTIQUE IVORY BUCKLES FOR THE PRIZE 8/500"},
    {"contestia_16_500.flac", kModeContestia, kOlivia16x500, 1500, false, 31.25,
     u"A QUICK MOVEMENT OF THE ENEMY WILL JEOPARDIZE SIX GUNBOATS 16/500"},
    {"contestia_16_1000.flac", kModeContestia, kOlivia16x1000, 1500, false, 62.5,
     u"ALL QUESTIONS ASKED BY FIVE WATCH EXPERTS AMAZED THE JUDGE 16/1000"},
    {"contestia_32_1000.flac", kModeContestia, kOlivia32x1000, 1500, false, 31.25,
     u"JACKIE WILL BUDGET FOR THE MOST EXPENSIVE ZOOLOGY EQUIPMENT 32/1000"},
};

// The offset is in tone spacings: a quarter is half the pull-in range of half a spacing either side.
class PeerAfc : public testing::TestWithParam<std::tuple<PeerFile, double>> {};

TEST_P(PeerAfc, CopiesWithoutAnErrorAndEndsOnTheSignal) {
    // These names refer into the stored parameter and copy nothing; the parameter outlives the
    // test body.
    const auto& [p, spacings] = GetParam();
    std::string error;
    const auto audio = read_audio_file(std::string(VANTORELLE_TEST_DATA) + "/" + p.file, error);
    // Must stop the test here, since the audio is dereferenced below; the message carries the
    // reader's own error text.
    ASSERT_TRUE(audio) << error;
    // The receiver starts at the true frequency plus the offset: bpsk31 with -0.25 starts at 1000
    // - 7.8125 = 992.1875 Hz. Everything else matches the recording, so the frequency is the only
    // thing AFC has to correct.
    ChannelSetup rx{.mode = p.mode, .submode = p.submode, .freq_hz = p.freq_hz + spacings * p.spacing_hz,
                    .reverse = p.reverse, .afc = true};
    SessionResult result;
    const auto decoded = session_decode({rx}, *audio, result);
    // One channel goes in, so one result must come out; the ASSERT also guards the indexing that
    // follows.
    ASSERT_EQ(decoded.size(), 1u);
    std::u16string text = decoded[0].text;
    // The expected texts are single lines, so a line break the receiver prints is counted as the
    // space it stands in for. The text was copied above, which leaves the decoded result
    // untouched.
    for (char16_t& c : text)
        if (c == u'\n') c = u' ';
    // An error rate of exactly 0 is required, not a small one. The failure message narrows each
    // UTF-16 unit to a char, which is readable because the expected texts are plain ASCII.
    EXPECT_EQ(bench::character_error_rate(p.text, text), 0) << std::string(text.begin(), text.end());
    // Within a fraction of a hertz: a quarter, or a 128th of the spacing for the wide Olivia tones.
    EXPECT_NEAR(decoded[0].freq_hz, p.freq_hz, std::max(0.25, p.spacing_hz / 128));
}

// Builds the readable part of the test name from the file stem and the side of the mistuning.
// GoogleTest wants letters, digits and underscores here, so the extension is cut at the first dot
// and the sign of the offset becomes a word.
std::string test_name(const testing::TestParamInfo<std::tuple<PeerFile, double>>& info) {
    const std::string file(std::get<0>(info.param).file);
    const double spacings = std::get<1>(info.param);
    const std::string where = spacings == 0 ? "tuned" : spacings < 0 ? "below" : "above";
    // The 0.3 separates the two offset sizes in use: mfsk16.flac at -0.25 becomes mfsk16_below,
    // and at -0.48 it becomes mfsk16_below_far.
    return file.substr(0, file.find('.')) + "_" + where + (std::abs(spacings) > 0.3 ? "_far" : "");
}

// Combine makes every pairing of row and offset, so a new row adds three tests: tuned, below and
// above.
INSTANTIATE_TEST_SUITE_P(QuarterSpacing, PeerAfc,
                         testing::Combine(testing::ValuesIn(kPeerFiles), testing::Values(0.0, -0.25, 0.25)),
                         test_name);

// MFSK follows the peer's one-tone preamble onto its tones before the text, even from nearly half a
// spacing away, where which tone is nearest is a toss-up.
INSTANTIATE_TEST_SUITE_P(MfskNearlyHalfASpacing, PeerAfc,
                         testing::Combine(testing::Values(kPeerFiles[11], kPeerFiles[12]),
                                          testing::Values(-0.48, 0.48)),
                         test_name);

}  // namespace
}  // namespace vantorelle
