/*
 * Covers the frequency keypad from key press to transmitted frame. Presses edit a text in
 * kilohertz, keypad_frequency_bytes turns that text into four packed decimal bytes, and keypad_set
 * sends them to the transceiver as signalling. The layout and dialog description are checked as
 * plain data, without a window. The last test needs a station with an open output, because sending
 * depends on whether earlier audio is still playing.
 */
#include "ui/keypad.h"

#include <gtest/gtest.h>

#include "fakes/station_fixture.h"
#include "trx/signalling_reference.h"
#include "trx/trx.h"

namespace vantorelle {
namespace {

// The bytes run from the lowest digit pair to the highest: 14070 kHz is 14070000 Hz, so 0x14 comes
// last.
struct BytesCase {
    const char* name;
    const char16_t* entry;
    std::array<uint8_t, 4> bytes;
};

class KeypadBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(KeypadBytes, AreHertzInPackedBcdWithTheLowByteCleared) {
    const BytesCase& p = GetParam();
    std::array<uint8_t, 4> out{};
    ASSERT_TRUE(keypad_frequency_bytes(p.entry, out.data()));
    EXPECT_EQ(out, p.bytes);
}

// The lowest pair, tens and units of hertz, is cleared and not rounded: 14070.25 kHz is 14070250
// Hz, whose 50 becomes 0x00 while the 02 above it stays. Entries with fewer digits are filled with
// zeros from the left, as 14.07 kHz (00014070 Hz) shows.
INSTANTIATE_TEST_SUITE_P(Keypad, KeypadBytes,
                         ::testing::Values(BytesCase{"Whole", u"14070", {0x00, 0x00, 0x07, 0x14}},
                                           BytesCase{"OneDecimal", u"7030.5", {0x00, 0x05, 0x03, 0x07}},
                                           BytesCase{
                                               "TensOfHertzDropped", u"14070.25", {0x00, 0x02, 0x07, 0x14}},
                                           BytesCase{"OddLeadingDigit", u"14.07", {0x00, 0x40, 0x01, 0x00}},
                                           BytesCase{"EightDigits", u"99999.999", {0x00, 0x99, 0x99, 0x99}},
                                           BytesCase{"TrailingPoint", u"3500.", {0x00, 0x00, 0x50, 0x03}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeypadBytes, RefusesWhatHasNoRoomOrIsNoNumber) {
    uint8_t out[4];
    EXPECT_FALSE(keypad_frequency_bytes(u"123456", out));  // nine digits in hertz
    EXPECT_FALSE(keypad_frequency_bytes(u"12a4", out));
    EXPECT_FALSE(keypad_frequency_bytes(u"1.2.3", out));
}

TEST(KeypadPress, DigitAndPointRules) {
    std::u16string e;
    keypad_press(e, kKeypadZero);
    EXPECT_EQ(e, u"") << "no leading zero";
    keypad_press(e, kKeypadBack);
    EXPECT_EQ(e, u"");
    // Digit keys 11 to 19 stand for 1 to 9, so this types 1, 3, 0, 6, 7 and 8. The zero is
    // accepted now that a digit precedes it.
    for (int id : {11, 13, kKeypadZero, 16, 17, 18}) keypad_press(e, id);
    EXPECT_EQ(e, u"13067") << "a sixth digit before the point is refused";
    keypad_press(e, kKeypadPoint);
    // The second point is ignored, so the entry keeps a single one.
    keypad_press(e, kKeypadPoint);
    for (int id : {11, 12, 13, 14}) keypad_press(e, id);
    EXPECT_EQ(e, u"13067.123") << "a fourth decimal is refused";
    keypad_press(e, kKeypadBack);
    EXPECT_EQ(e, u"13067.12");
    keypad_press(e, kKeypadClear);
    EXPECT_EQ(e, u"");
    // A point may open the entry, and a zero is then allowed because the text is no longer empty.
    keypad_press(e, kKeypadPoint);
    keypad_press(e, kKeypadZero);
    EXPECT_EQ(e, u".0");
}

TEST(KeypadLayout, FiveRowsOfThreeUnderTheEdit) {
    // Margins and gaps are 5. The width gives (240 - 4 * 5) / 3 = 73, rounded down; below the
    // edit, (215 - 30 - 5 * 5) / 5 = 32 remains for each row.
    const auto placed = keypad_layout(240, 215, 20);
    ASSERT_EQ(placed.size(), 16u);
    EXPECT_EQ(placed[0].id, kKeypadEdit);
    EXPECT_EQ((std::array{placed[0].rect.x, placed[0].rect.y, placed[0].rect.width, placed[0].rect.height}),
              (std::array{5, 5, 230, 20}));
    // b = 73, c = 32; columns 5, 83, 161; rows from 30 every 37.
    auto at = [&](int id) {
        for (const auto& p : placed)
            if (p.id == id) return std::array{p.rect.x, p.rect.y, p.rect.width, p.rect.height};
        // Stands for an id that was not placed and cannot equal any expected rectangle.
        return std::array{-1, -1, -1, -1};
    };
    EXPECT_EQ(at(11), (std::array{5, 30, 73, 32}));
    EXPECT_EQ(at(15), (std::array{83, 67, 73, 32}));
    EXPECT_EQ(at(kKeypadBack), (std::array{5, 141, 73, 32}));
    EXPECT_EQ(at(kKeypadPoint), (std::array{161, 141, 73, 32}));
    EXPECT_EQ(at(kKeypadSet), (std::array{5, 178, 73, 32}));
    EXPECT_EQ(at(kIdCancel), (std::array{161, 178, 73, 32}));
}

TEST(KeypadDescription, CaptionFontAndButtons) {
    const DialogBuilder b = keypad_description();
    EXPECT_EQ(b.caption, u"Transceiver Control");
    EXPECT_EQ(b.point_size, 12);
    EXPECT_EQ(b.stretch_count, 0);
    EXPECT_EQ(dialog_find(b, kKeypadEdit)->cls, DialogClass::Edit);
    EXPECT_EQ(dialog_find(b, 19)->text, u"9");
    EXPECT_EQ(dialog_find(b, kKeypadZero)->text, u"0");
    EXPECT_EQ(dialog_find(b, kKeypadBack)->text, u"<-");
    EXPECT_EQ(dialog_find(b, kIdCancel)->text, u"Close");
    EXPECT_EQ(dialog_find(b, kIdOk), nullptr);
}

TEST(KeypadSet, SendsCommandTwoWhenTheOutputIsFree) {
    StationFixture f;
    f.station.sound.volume = 65536;
    f.station.trx.type = kTrxAts3Manchester;
    keypad_set(f.station, u"7030.5");
    // Start byte 254, command 2, the four frequency bytes and end byte 253.
    EXPECT_EQ(manchester_bytes(played(f.audio)), (std::vector<int>{254, 2, 0x00, 0x05, 0x03, 0x07, 253}));
    const auto written = f.audio.written.size();
    // A press during playback is dropped, not queued: no further buffer is written. Once the first
    // frame has played out, capture runs again.
    keypad_set(f.station, u"14070");  // still playing the first
    EXPECT_EQ(f.audio.written.size(), written);
    f.audio.play_out();
    EXPECT_TRUE(f.audio.input_running);
}

}  // namespace
}  // namespace vantorelle
