/*
 * Checks the transceiver setup dialog without showing it: its description, the form filled from
 * the station, the rules that enable its fields, and what OK and Test do with the form. A form is
 * opened from the station, changed by the test as a user would change it, and then applied or
 * tried out. The fake serial line decides which ports are listed, and the fake audio device
 * records the signalling that Test sends.
 */
#include "ui/trx_setup.h"

#include <gtest/gtest.h>

#include "fakes/fake_serial_line.h"
#include "fakes/station_fixture.h"
#include "trx/signalling_reference.h"
#include "trx/trx.h"

namespace vantorelle {
namespace {

TEST(TrxSetupDescription, ControlsAsTheDialogShowsThem) {
    const DialogBuilder b = trx_setup_description();
    EXPECT_EQ(b.caption, u"Transceiver Control Setup");
    EXPECT_EQ(b.face, u"Tahoma");
    EXPECT_EQ(b.point_size, 8);
    EXPECT_EQ(b.cx, 137);
    EXPECT_EQ(b.cy, 170);
    EXPECT_EQ(b.stretch_first, 202);
    EXPECT_EQ(b.stretch_count, 1);
    struct Want {
        int id;
        DialogClass cls;
        const char16_t* text;
        int x, y, cx, cy;
        uint32_t style;
    };
    constexpr uint32_t radio = kDlgRadioButton | kDlgTabStop;
    // Rows are matched to the controls by index, so their order counts as well as their contents.
    const Want want[] = {
        {101, DialogClass::Button, u"No control (VOX)", 5, 5, 130, 12, radio},
        {102, DialogClass::Button, u"PTT by tone", 5, 19, 130, 12, radio},
        {103, DialogClass::Button, u"PTT by COM (DTR,RTS)", 5, 33, 130, 12, radio},
        {200, DialogClass::ComboBox, u"", 25, 47, 50, 100, kDlgDropDownList | kDlgVScroll | kDlgTabStop},
        {104, DialogClass::Button, u"ATS3/BELL202", 5, 61, 100, 12, radio},
        {203, DialogClass::Button, u"Test", 110, 61, 30, 12, kDlgTabStop},
        {105, DialogClass::Button, u"ATS3/MANCHESTER", 5, 75, 130, 12, radio},
        {201, DialogClass::Static, u"Offset [Hz]:", 25, 91, 45, 12, 0},
        {202, DialogClass::Edit, u"", 70, 89, 40, 12, kDlgRight | kDlgAutoHScroll | kDlgTabStop},
    };
    ASSERT_EQ(b.controls.size(), std::size(want) + 2);
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const DialogControl& c = b.controls[i];
        const Want& w = want[i];
        EXPECT_EQ(c.id, w.id);
        EXPECT_EQ(c.cls, w.cls) << w.id;
        EXPECT_EQ(c.text, w.text) << w.id;
        EXPECT_EQ((std::array{c.x, c.y, c.cx, c.cy}), (std::array{w.x, w.y, w.cx, w.cy})) << w.id;
        EXPECT_EQ(c.style, w.style) << w.id;
    }
    // The nine rows above fill indexes 0 to 8; OK and Cancel follow them and are checked by id
    // alone.
    EXPECT_EQ(b.controls[9].id, kIdOk);
    EXPECT_EQ(b.controls[10].id, kIdCancel);
}

struct Setup : ::testing::Test {
    Setup() {
        serial.present = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0", "/dev/ttyUSB1"};
        // Present but busy, so it tells a list of ports that open from a list of ports that exist.
        serial.busy = {"/dev/ttyS1"};
        f.station.ports.serial = &serial;
        f.station.sound.volume = 65536;
    }
    // Declared before the station fixture, which holds a pointer to it and is destroyed first.
    FakeSerialLine serial;
    StationFixture f;
};

TEST_F(Setup, OpeningListsThePortsThatOpenAndSelectsTheStoredOne) {
    f.station.trx.type = kTrxAts3Manchester;
    f.station.trx.com = "/dev/ttyUSB1";
    TrxSetupForm form = trx_setup_open(f.station);
    EXPECT_EQ(form.type, 4);
    EXPECT_EQ(form.ports, (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"}));
    // The index counts listed ports, not present ones: /dev/ttyUSB1 is fourth in the fixture but
    // third here, because the busy /dev/ttyS1 is left out.
    EXPECT_EQ(form.port_index, 2);
    EXPECT_EQ(form.offset_text, u"577.00");
    // Finding out which ports open must not leave one of them open.
    EXPECT_FALSE(serial.is_open());

    f.station.trx.com = "/dev/ttyS1";  // held by someone else: not listed, the first is chosen
    EXPECT_EQ(trx_setup_open(f.station).port_index, 0);
    serial.present.clear();
    form = trx_setup_open(f.station);
    EXPECT_TRUE(form.ports.empty());
    // -1 means no selection. Index 0 would point past the end of an empty list.
    EXPECT_EQ(form.port_index, -1);
}

TEST_F(Setup, PortListAndOffsetAreEnabledByTheirRadioButtons) {
    TrxSetupForm form;
    for (int type = 0; type <= 4; ++type) {
        form.type = type;
        EXPECT_EQ(trx_setup_enabled(form, kTrxSetupPortList), type == 2) << type;
        EXPECT_EQ(trx_setup_enabled(form, kTrxSetupOffset), type >= 3) << type;
        // Control 102, PTT by tone, stays disabled for each type from 0 to 4, while 101 and Test
        // stay enabled.
        EXPECT_FALSE(trx_setup_enabled(form, 102));
        EXPECT_TRUE(trx_setup_enabled(form, 101));
        EXPECT_TRUE(trx_setup_enabled(form, kTrxSetupTest));
    }
}

struct OffsetCase {
    const char* name;
    const char16_t* text;
    bool ok;
    // In sixteenths of a hertz, and read only when ok is true; refused rows carry an unused 0.
    int32_t offset;
};

class OffsetText : public Setup, public ::testing::WithParamInterface<OffsetCase> {};

// The type and the port are stored whatever the offset; a bad offset shows the message and stays.
TEST_P(OffsetText, IsCheckedOnOk) {
    const OffsetCase& p = GetParam();
    TrxSetupForm form = trx_setup_open(f.station);
    form.type = kTrxPttCom;
    // Index 1 is /dev/ttyUSB0, since the busy /dev/ttyS1 is not in the list.
    form.port_index = 1;
    form.offset_text = p.text;
    EXPECT_EQ(trx_setup_apply(f.station, form), p.ok);
    EXPECT_EQ(f.station.trx.type, kTrxPttCom);
    EXPECT_EQ(f.station.trx.com, "/dev/ttyUSB0");
    // After a refused text the offset must still be the default 9232, not a partly parsed number.
    EXPECT_EQ(f.station.trx.ats3_freq_offset, p.ok ? p.offset : 9232);
    if (p.ok) {
        EXPECT_TRUE(f.notifier.notices.empty());
    } else {
        ASSERT_EQ(f.notifier.notices.size(), 1u);
        EXPECT_EQ(f.notifier.notices[0].caption, "Vantorelle error");
        EXPECT_EQ(f.notifier.notices[0].text, "Invalid ATS3 offset.\r\nTone about 600Hz is expected.");
        EXPECT_EQ(f.notifier.notices[0].icon, NoticeIcon::Error);
    }
}

// Hertz times 16 gives the stored value: 600.5 becomes 9608, and 577.03 gives 9232.48, stored as
// 9232. Both limits, 200 and 2000, are accepted. Blanks around the number are allowed, but not
// inside it, and the whole text has to be a number, so "600x" is refused. "nan" has its own row
// because comparisons with NaN are false, so a check written as "below or above" would let it
// through.
INSTANTIATE_TEST_SUITE_P(
    Setup, OffsetText,
    ::testing::Values(OffsetCase{"Plain", u"600", true, 9600}, OffsetCase{"Blanks", u" \t600.5 ", true, 9608},
                      OffsetCase{"Lowest", u"200", true, 3200}, OffsetCase{"Highest", u"2000.0", true, 32000},
                      OffsetCase{"Rounded", u"577.03", true, 9232}, OffsetCase{"TooLow", u"150", false, 0},
                      OffsetCase{"TooHigh", u"2500", false, 0}, OffsetCase{"Trailing", u"600x", false, 0},
                      OffsetCase{"Inner", u"6 00", false, 0}, OffsetCase{"OnlyBlanks", u"  ", false, 0},
                      OffsetCase{"Empty", u"", false, 0}, OffsetCase{"NaN", u"nan", false, 0},
                      OffsetCase{"Negative", u"-600", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrxOffsetText, FormatsHertzWithTwoDecimals) {
    EXPECT_EQ(trx_format_offset(9232), u"577.00");
    EXPECT_EQ(trx_format_offset(9608), u"600.50");
    EXPECT_EQ(trx_format_offset(32000), u"2000.00");
}

TEST_F(Setup, EmptyPortListKeepsTheStoredPort) {
    serial.present.clear();
    f.station.trx.com = "/dev/ttyACM3";
    TrxSetupForm form = trx_setup_open(f.station);
    form.type = kTrxPttCom;
    EXPECT_TRUE(trx_setup_apply(f.station, form));
    // With no port listed the index is -1, so OK has nothing to store and must leave the name as
    // it was.
    EXPECT_EQ(f.station.trx.com, "/dev/ttyACM3");
}

TEST_F(Setup, TestSendsCommandOneOutsideATransmission) {
    TrxSetupForm form = trx_setup_open(f.station);
    form.type = kTrxAts3Manchester;
    trx_setup_test(f.station, form);
    // Test also puts the chosen type into the station, without OK being pressed.
    EXPECT_EQ(f.station.trx.type, kTrxAts3Manchester);
    EXPECT_FALSE(f.audio.input_running);
    f.audio.deliver_all();
    EXPECT_EQ(f.station.indicator.state, 0) << "no transmit state for a signalling burst";
    const auto out = played(f.audio);
    // 500 samples of preamble, seven words of ten 4-sample cells, and 20 samples of idle: 800 in
    // all.
    EXPECT_EQ(out.size(), 500u + 7 * 40 + 20);
    EXPECT_EQ(manchester_bytes(out), (std::vector<int>{254, 1, 22, 12, 14, 4, 253}));
    f.audio.play_out();
    // Once the burst has played, reception is running again and the output is closed, as after a
    // normal transmission.
    EXPECT_TRUE(f.audio.input_running);
    EXPECT_FALSE(f.audio.output_is_open);
    EXPECT_FALSE(f.station.trx.ptt_on);
    EXPECT_FALSE(f.station.indicator.active && f.station.indicator.state != 0);
}

TEST_F(Setup, TestUsesBell202ForEveryOtherType) {
    TrxSetupForm form = trx_setup_open(f.station);
    form.type = kTrxNone;
    trx_setup_test(f.station, form);
    // The same layout as the Manchester burst in ticks: 1500 are 500 samples and 60 are 20. The
    // whole output is compared, so nothing may follow the idle.
    std::vector<Tone> tones = {{1, 1500}};
    add_bell202_frame(tones, {254, 1, 22, 12, 14, 4, 253});
    tones.push_back({1, 60});
    EXPECT_EQ(played(f.audio), bell202_reference(tones));
}

TEST_F(Setup, CommandIsDroppedWhileTheOutputIsOpenOrTheOffsetIsBad) {
    const uint8_t data[] = {1, 2, 3, 4};
    // The open output stands for a transmission under way. Submitting afterwards shows that the
    // refused command left nothing queued.
    sound_open_output(f.station.sound, false);
    EXPECT_EQ(ats3_send_command(f.station.trx, f.station.sound, 2, data, 4), 0);
    sound_submit(f.station.sound);
    EXPECT_TRUE(f.audio.written.empty());
    // Closed again so that the second half can be refused for its offset alone: 50 Hz is below the
    // limit of 200.
    sound_stop_output(f.station.sound);

    TrxSetupForm form = trx_setup_open(f.station);
    form.offset_text = u"50";
    trx_setup_test(f.station, form);
    EXPECT_TRUE(f.audio.written.empty());
    // The one notice is for the offset; the command dropped for the open output was not reported.
    EXPECT_EQ(f.notifier.notices.size(), 1u);
}

}  // namespace
}  // namespace vantorelle
