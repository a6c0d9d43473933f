// Recordings made by another implementation of these modes must decode here with at most 2 % character
// errors, counted over the best-matching stretch (the peers print noise characters around the text).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "modems/psk_harness.h"
#include "modems/olivia.h"
#include "modems/rtty.h"
#include "modems/throb.h"

namespace vantorelle {
namespace {

struct Recording {
    const char* file;
    ModeId mode;
    int32_t submode;  // 0: the mode's default
    double freq_hz;
    bool reverse;       // the peer's mark is the upper tone (RTTY)
    bool with_tracking;  // also decoded with AFC and squelch on, as on the air
    const char16_t* text;
};

constexpr Recording kRecordings[] = {
    {"bpsk31.flac", kModeBpsk31, 0, 1000, false, true, u"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789"},
    {"qpsk31.flac", kModeQpsk31, 0, 1200, false, true, u"PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS 2468"},
    {"bpsk63.flac", kModePsk63, 0, 1500, false, true, u"SPHINX OF BLACK QUARTZ, JUDGE MY VOW. 13579"},
    {"rtty_45_170.flac", kModeRtty, kRttyHam45Shift170, 1500, true, false, u"THE FIVE BOXING WIZARDS JUMP QUICKLY 12345"},
    {"rtty_45_200.flac", kModeRtty, kRttyHam45Shift200, 1500, true, false, u"HOW VEXINGLY QUICK DAFT ZEBRAS JUMP 67890"},
    {"rtty_50_85.flac", kModeRtty, kRttyDwd50Shift85, 1500, true, false, u"JACKDAWS LOVE MY BIG SPHINX OF QUARTZ 24680"},
    {"rtty_50_450.flac", kModeRtty, kRttyDwd50Shift450, 1500, true, false, u"WALTZ, BAD NYMPH, FOR QUICK JIGS VEX 97531"},
    // The peer frames MFSK text with CR STX CR ... CR EOT CR, which the pane shows as new lines.
    {"mfsk16.flac", kModeMfsk16, 0, 1000, false, true, u"Bright vixens jump; dozy fowl quack. 0123456789"},
    {"mfsk8.flac", kModeMfsk8, 0, 1000, false, true, u"Quick wafting zephyrs vex bold Jim 4321"},
    {"throb1.flac", kModeThrob, 33000, 1000, false, false, u"JUMBY FOX QUIZ, PAW DECK. 12 QUICK GNATS"},
    {"throb2.flac", kModeThrob, 33001, 1000, false, false, u"THE JAY, PIG, FOX, ZEBRA AND MY WOLVES QUACK 34"},
    {"throb4.flac", kModeThrob, 33002, 1000, false, false, u"BLOWZY RED VIXENS FIGHT FOR A QUICK JUMP 56"},
    {"throbx1.flac", kModeThrobx, 33000, 1000, false, false, u"JIVED FOX NYMPH GRABS QUICK WALTZ 78"},
    {"throbx2.flac", kModeThrobx, 33001, 1000, false, false, u"CRAZY FREDRICK BOUGHT MANY VERY EXQUISITE OPAL JEWELS 90"},
    // About a second of the peer's start tones comes before the text and its stop tones after it.
    {"olivia_4_250.flac", kModeOlivia, kOlivia4x250, 1500, false, true, u"Olivia four: the quick onyx goblin jumps over the lazy dwarf"},
    {"olivia_4_500.flac", kModeOlivia, kOlivia4x500, 1500, false, true, u"Two driven jocks help fax my big quiz 4/500"},
    {"olivia_8_250.flac", kModeOlivia, kOlivia8x250, 1500, false, true, u"Five quacking zephyrs jolt my wax bed 8/250"},
    {"olivia_8_500.flac", kModeOlivia, kOlivia8x500, 1500, false, true, u"Grumpy wizards make toxic brew for the evil queen and jack 8/500"},
    {"olivia_16_500.flac", kModeOlivia, kOlivia16x500, 1500, false, true, u"The quick brown fox jumps over the lazy dog 16/500"},
    {"olivia_16_1000.flac", kModeOlivia, kOlivia16x1000, 1500, false, true, u"Amazingly few discotheques provide jukeboxes 16/1000"},
    {"olivia_32_1000.flac", kModeOlivia, kOlivia32x1000, 1500, false, true, u"Heavy boxes perform quick waltzes and jigs 32/1000"},
    {"contestia_4_250.flac", kModeContestia, kOlivia4x250, 1500, false, true, u"CONTESTIA FOUR: JACK QUIETLY MOVED UP FRONT AND SEIZED THE BIG BALL"},
    {"contestia_4_500.flac", kModeContestia, kOlivia4x500, 1500, false, true, u"SIX BIG DEVILS FROM JAPAN QUICKLY FORGOT HOW TO WALTZ 4/500"},
    {"contestia_8_250.flac", kModeContestia, kOlivia8x250, 1500, false, true, u"BIG JUNE FOX QUICKLY WALTZED PAST MY CAB 8/250"},
    {"contestia_8_500.flac", kModeContestia, kOlivia8x500, 1500, false, true, u"WE PROMPTLY JUDGED ANTIQUE IVORY BUCKLES FOR THE PRIZE 8/500"},
    {"contestia_16_500.flac", kModeContestia, kOlivia16x500, 1500, false, true, u"A QUICK MOVEMENT OF THE ENEMY WILL JEOPARDIZE SIX GUNBOATS 16/500"},
    {"contestia_16_1000.flac", kModeContestia, kOlivia16x1000, 1500, false, true, u"ALL QUESTIONS ASKED BY FIVE WATCH EXPERTS AMAZED THE JUDGE 16/1000"},
    {"contestia_32_1000.flac", kModeContestia, kOlivia32x1000, 1500, false, true, u"JACKIE WILL BUDGET FOR THE MOST EXPENSIVE ZOOLOGY EQUIPMENT 32/1000"},
};

// Each recording as recorded, and with tracking where it has it.
std::vector<std::tuple<Recording, bool>> decodes() {
    std::vector<std::tuple<Recording, bool>> out;
    for (const Recording& r : kRecordings) {
        out.emplace_back(r, false);
        if (r.with_tracking) out.emplace_back(r, true);
    }
    return out;
}

class PeerRecording : public testing::TestWithParam<std::tuple<Recording, bool>> {};

TEST_P(PeerRecording, DecodesWithAtMostTwoPercentCharacterErrors) {
    const auto& [p, tracking] = GetParam();
    const RecordingResult r = decode_recording(p.file, p.mode, p.freq_hz, [&](Channel& c) {
        if (p.submode) channel_set_submode(c, p.submode);
        c.reverse = p.reverse;
        c.afc = tracking;
        c.squelch_on = tracking;
    }, p.text);
    ASSERT_TRUE(r.error.empty()) << r.error;
    RecordProperty("character_error_percent", std::to_string(r.percent));
    std::printf("%s%s: %d errors (%.2f %%)\n", p.file, tracking ? " (AFC, squelch)" : "", r.errors, r.percent);
    EXPECT_LE(r.percent, 2.0) << std::string(r.received.begin(), r.received.end());
    // The peer's steady start and stop tones around the text print nothing in the Olivia family, with
    // the squelch off as well as on: a block of strong tones that forms no code words is no data.
    if (p.mode == kModeOlivia || p.mode == kModeContestia) {
        EXPECT_EQ(r.received, std::u16string(p.text)) << std::string(r.received.begin(), r.received.end());
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PeerRecording, testing::ValuesIn(decodes()),
                         [](const testing::TestParamInfo<std::tuple<Recording, bool>>& info) {
                             const std::string file(std::get<0>(info.param).file);
                             return file.substr(0, file.find('.')) +
                                    (std::get<1>(info.param) ? "_afc_squelch" : "_plain");
                         });

// Both stations centre the 32 MFSK8 tones on the channel frequency, so the peer's signal copies on
// either side of nominal, up to nearly half a tone spacing (3.9 Hz) away.
class Mfsk8PeerTuning : public testing::TestWithParam<double> {};

TEST_P(Mfsk8PeerTuning, CopiesOnEitherSideOfTheNominalFrequency) {
    const double offset = GetParam();
    const RecordingResult r = decode_recording("mfsk8.flac", kModeMfsk8, 1000 + offset, {},
                                               u"Quick wafting zephyrs vex bold Jim 4321");
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_LE(r.percent, 2.0) << offset << " Hz: " << std::string(r.received.begin(), r.received.end());
}

INSTANTIATE_TEST_SUITE_P(Offsets, Mfsk8PeerTuning, testing::Values(-3.5, -2.0, 2.0, 3.5),
                         [](const testing::TestParamInfo<double>& info) {
                             const int tenths = static_cast<int>(info.param * 10);
                             return (tenths < 0 ? "minus_" : "plus_") + std::to_string(std::abs(tenths));
                         });

// THROB's receiver with AFC starts half a tone spacing from the peer's signal, either side, and copies
// it whole: the preamble's lone centre tone then sits halfway between two tones, and a receiver that
// measures its error only within half a spacing, or takes the tone for the nearer one, locks a tone away.
struct ThrobTuning {
    const char* file;
    ModeId mode;
    int32_t submode;
    double half_spacing_hz;
    const char16_t* text;
};

class ThrobPeerTuning : public testing::TestWithParam<ThrobTuning> {};

TEST_P(ThrobPeerTuning, PullsInFromHalfATonesSpacingEitherSide) {
    const ThrobTuning& p = GetParam();
    for (const double side : {-1.0, 1.0}) {
        const double offset = side * p.half_spacing_hz;
        const RecordingResult r = decode_recording(p.file, p.mode, 1000 + offset, [&](Channel& c) {
            channel_set_submode(c, p.submode);
            c.afc = true;
        }, p.text);
        ASSERT_TRUE(r.error.empty()) << r.error;
        EXPECT_EQ(r.errors, 0) << p.file << " at " << offset << " Hz: " << std::string(r.received.begin(), r.received.end());
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ThrobPeerTuning,
                         testing::Values(ThrobTuning{"throb1.flac", kModeThrob, kThrob1Tps, 4.0, u"JUMBY FOX QUIZ, PAW DECK. 12 QUICK GNATS"},
                                         ThrobTuning{"throb2.flac", kModeThrob, kThrob2Tps, 4.0, u"THE JAY, PIG, FOX, ZEBRA AND MY WOLVES QUACK 34"},
                                         ThrobTuning{"throb4.flac", kModeThrob, kThrob4Tps, 8.0, u"BLOWZY RED VIXENS FIGHT FOR A QUICK JUMP 56"},
                                         ThrobTuning{"throbx1.flac", kModeThrobx, kThrob1Tps, 3.906, u"JIVED FOX NYMPH GRABS QUICK WALTZ 78"},
                                         ThrobTuning{"throbx2.flac", kModeThrobx, kThrob2Tps, 3.906, u"CRAZY FREDRICK BOUGHT MANY VERY EXQUISITE OPAL JEWELS 90"}),
                         [](const testing::TestParamInfo<ThrobTuning>& info) {
                             const std::string file(info.param.file);
                             return file.substr(0, file.find('.'));
                         });

}  // namespace
}  // namespace vantorelle
