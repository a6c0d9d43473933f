/*
 * Checks the menus and the transmit button that are built from the station's state. The usual path
 * is to set fields of the station or its current channel, build the menu, and compare it as text
 * through menu_dump or look up one item. In a dump, g marks a greyed item, (o) a radio mark, [x] a
 * check mark and > a popup, and a tab in the text appears as a backslash and a t. The indicator
 * state decides most of the greying: 0 is receiving, 1 transmitting and 2 stopping. A menu is a
 * snapshot, so it has to be built again after each change.
 */
#include "ui/menus.h"

#include <gtest/gtest.h>

#include <string>

#include "model/commands.h"
#include "ui_fixture.h"

namespace vantorelle {
namespace {

// Goes down through all nested popups, since greying a popup's own entry says nothing about the
// items inside it. Separators are skipped because they cannot be chosen.
void expect_all_greyed(const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
        if (item.separator) continue;
        EXPECT_TRUE(item.greyed) << std::string(item.text.begin(), item.text.end());
        expect_all_greyed(item.items);
    }
}

TEST(ToolsMenu, WhileReceivingListsEveryItemWithTheWaterfallMarks) {
    UiFixture f;
    // The 3 is the number of levels to print, just enough to reach the items below Waterfall and
    // Zoom; without it only the top level is printed. The marks show the starting values:
    // magnification 1, speed 1 and AVC on.
    EXPECT_EQ(menu_dump(build_tools_menu(f.station).items, 3),
              "Send 17032\n"
              "TX stop 17034 g\n"
              "TX kill 17035 g\n"
              "Tune 17143\n"
              "Replay 33022\n"
              "----\n"
              "Setup >\n"
              "  Station Info 17112\n"
              "  TRX Control 33021\n"
              "  TX Buffers 17139\n"
              "  Sound History 33023\n"
              "Waterfall >\n"
              "  Zoom >\n"
              "    Normal 17000\n"
              "    x2 17001 (o)\n"
              "    x4 17002\n"
              "  Speed >\n"
              "    Half 17114\n"
              "    Normal 17115 (o)\n"
              "    x2 17116\n"
              "    x3 17117\n"
              "  Threshold dB 17135\n"
              "  Range dB 17137\n"
              "  AVC 17162 [x]\n"
              "TX Volume 17133\n"
              "----\n"
              "About 17005\n"
              "Device Info 17118\n"
              "Exit 17004\n");
}

// One indicator state with the top level expected for it; the contents of the popups are checked
// separately.
struct ToolsCase {
    int state;
    const char* top_level;
};

// Lets gtest name the state in a failure message, where it would otherwise print the bytes of the
// struct.
void PrintTo(const ToolsCase& c, std::ostream* os) {
    *os << "state " << c.state;
}

class ToolsMenuWhileTransmitting : public ::testing::TestWithParam<ToolsCase> {};

TEST_P(ToolsMenuWhileTransmitting, GreysAllButTheStopControlsAndVolume) {
    UiFixture f;
    // Setting the indicator is enough, as the menu follows this field; no transmission has to be
    // started.
    f.station.indicator.state = GetParam().state;
    // Kept in a variable because menu_find_text returns a pointer into its items, which must
    // outlive the checks below.
    const Menu menu = build_tools_menu(f.station);
    EXPECT_EQ(menu_dump(menu.items), GetParam().top_level);
    expect_all_greyed(menu_find_text(menu.items, u"Setup")->items);
    expect_all_greyed(menu_find_text(menu.items, u"Waterfall")->items);
}

// The two states differ in one item: TX stop can be chosen in state 1 and is greyed in state 2,
// when the stop has already been asked for. TX kill and TX Volume stay available in both.
INSTANTIATE_TEST_SUITE_P(
    States, ToolsMenuWhileTransmitting,
    ::testing::Values(ToolsCase{1,
                                "Send 17032 g\nTX stop 17034\nTX kill 17035\nTune 17143 g\n"
                                "Replay 33022 g\n----\nSetup > g\nWaterfall > g\n"
                                "TX Volume 17133\n----\nAbout 17005 g\n"
                                "Device Info 17118 g\nExit 17004 g\n"},
                      ToolsCase{2,
                                "Send 17032 g\nTX stop 17034 g\nTX kill 17035\nTune 17143 g\n"
                                "Replay 33022 g\n----\nSetup > g\nWaterfall > g\n"
                                "TX Volume 17133\n----\nAbout 17005 g\n"
                                "Device Info 17118 g\nExit 17004 g\n"}),
    [](const ::testing::TestParamInfo<ToolsCase>& info) {
        // Two cases of one suite need different names, or gtest refuses the suite.
        return info.param.state == 1 ? std::string("Transmitting") : std::string("Stopping");
    });

// The marked item is the first number of its group plus the stored value: 17000 + 2 = 17002 for
// the zoom and 17114 + 3 = 17117 for the speed. 17001, marked at the start, must have lost its
// mark.
TEST(ToolsMenu, WaterfallMarksFollowTheRecord) {
    UiFixture f;
    f.station.waterfall.magnification = 2;
    f.station.waterfall.speed = 3;
    f.station.waterfall.avc = 0;
    const Menu menu = build_tools_menu(f.station);
    EXPECT_EQ(menu_find_command(menu.items, 17002)->mark, MenuMark::Radio);
    EXPECT_EQ(menu_find_command(menu.items, 17001)->mark, MenuMark::None);
    EXPECT_EQ(menu_find_command(menu.items, 17117)->mark, MenuMark::Radio);
    EXPECT_EQ(menu_find_command(menu.items, 17162)->mark, MenuMark::None);
}

// One mode and the indicator states that must all give the same text, so transmitting and stopping
// share one entry.
struct ChannelsCase {
    const char* name;
    ModeId mode;
    std::vector<int> states;
    const char* expected;
};

void PrintTo(const ChannelsCase& c, std::ostream* os) {
    *os << c.name;
}

class ChannelsMenu : public ::testing::TestWithParam<ChannelsCase> {};

TEST_P(ChannelsMenu, ListsTheItemsOfTheModeAndGreysThemWhileTransmitting) {
    UiFixture f;
    channel_set_mode(f.current(), GetParam().mode);
    // The same station serves all states of a case, so the menu is built anew inside the loop.
    for (int state : GetParam().states) {
        f.station.indicator.state = state;
        EXPECT_EQ(menu_dump(build_channels_menu(f.station).items), GetParam().expected) << "state " << state;
    }
}

// Close Channel and Close Others are greyed even while receiving because only one channel is open.
// During a transmission QSO, Logging, AFC, Reverse and the CW TX speed stay available where the
// mode has them, while the mode, submode, sync, squelch and filter entries are greyed.
INSTANTIATE_TEST_SUITE_P(
    Modes, ChannelsMenu,
    ::testing::Values(
        ChannelsCase{
            "Bpsk63Receiving",
            kModePsk63,
            {0},
            "Channel 0 17010 (o)\n----\nNew Channel 17030\nClose Channel 17031 g\nClose Others 17161 g\n"
            "----\nQSO:\\tNone 17113\nLogging 17055\nMode:\\tPSK63 >\nAFC 17051\nSQL:\\tOff 17053\n"
            "Sync:\\tNormal >\nTX Lock 17144\n"},
        ChannelsCase{
            "Bpsk63Transmitting",
            kModePsk63,
            {1, 2},
            "Channel 0 17010 g (o)\n----\nNew Channel 17030 g\nClose Channel 17031 g\n"
            "Close Others 17161 g\n----\nQSO:\\tNone 17113\nLogging 17055\nMode:\\tPSK63 > g\nAFC 17051\n"
            "SQL:\\tOff 17053 g\nSync:\\tNormal > g\nTX Lock 17144 g\n"},
        ChannelsCase{
            "CwReceiving",
            kModeCw,
            {0},
            "Channel 0 17010 (o)\n----\nNew Channel 17030\nClose Channel 17031 g\nClose Others 17161 g\n"
            "----\nQSO:\\tNone 17113\nLogging 17055\nMode:\\tCW >\nTX Lock 17144\n"
            "Filter BW:\\t70 Hz >\nMax RX spd:\\t20 WPM >\nTX speed:\\t18 WPM 17077\n"},
        ChannelsCase{
            "CwTransmitting",
            kModeCw,
            {1, 2},
            "Channel 0 17010 g (o)\n----\nNew Channel 17030 g\nClose Channel 17031 g\n"
            "Close Others 17161 g\n----\nQSO:\\tNone 17113\nLogging 17055\nMode:\\tCW > g\n"
            "TX Lock 17144 g\nFilter BW:\\t70 Hz > g\nMax RX spd:\\t20 WPM > g\nTX speed:\\t18 WPM 17077\n"},
        ChannelsCase{
            "RttyReceiving",
            kModeRtty,
            {0},
            "Channel 0 17010 (o)\n----\nNew Channel 17030\nClose Channel 17031 g\nClose Others 17161 g\n"
            "----\nQSO:\\tNone 17113\nLogging 17055\nMode:\\tRTTY >\nSubmode:\\tHAM 45/170 >\n"
            "TX Lock 17144\nReverse 17050\n"},
        ChannelsCase{"RttyTransmitting",
                     kModeRtty,
                     {1, 2},
                     "Channel 0 17010 g (o)\n----\nNew Channel 17030 g\nClose Channel 17031 g\n"
                     "Close Others 17161 g\n----\nQSO:\\tNone 17113\nLogging 17055\nMode:\\tRTTY > g\n"
                     "Submode:\\tHAM 45/170 > g\nTX Lock 17144 g\nReverse 17050\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// AX25 is greyed although the station is receiving, so this does not depend on the indicator.
TEST(ChannelsMenuPopups, ModePopupMarksTheModeAndAlwaysGreysAx25) {
    UiFixture f;
    channel_set_mode(f.current(), kModePsk63);
    const Menu menu = build_channels_menu(f.station);
    // The lookup takes the whole text with a real tab, unlike the dumps, so it also checks the
    // mode name shown in the entry.
    EXPECT_EQ(
        menu_dump(menu_find_text(menu.items, u"Mode:\tPSK63")->items),
        "BPSK31 17036\nQPSK31 17037\nBPSK63 17038 (o)\nRTTY 17039\nCW 17040\nMFSK16 17041\nTHROB 17042\n"
        "THROBX 17043\nFELDHELL 17044\nOLIVIA 17045\nCONTESTIA 17046\nRTTYM 17047\nAX25 17048 g\n");
    // The items run from slow to fast while their numbers fall from 33027 to 33025. A sync_speed
    // of 2 is therefore Slow, the first item.
    EXPECT_EQ(menu_dump(menu_find_text(menu.items, u"Sync:\tNormal")->items),
              "Slow (DX) 33027\nNormal 33026 (o)\nFast (Contest) 33025\n");
}

TEST(ChannelsMenuPopups, CwPopupsShowTheFilterAndSpeedChoices) {
    UiFixture f;
    channel_set_mode(f.current(), kModeCw);
    // The filter and the receive speed are indexes into their lists: 5 gives 17060 + 5, 300 Hz,
    // and 0 gives 17070, 1 WPM. The transmit speed is the plain number of words per minute.
    f.current().cw_filter = 5;
    f.current().cw_rx_speed = 0;
    f.current().cw_tx_wpm = 25;
    const Menu menu = build_channels_menu(f.station);
    EXPECT_EQ(menu_dump(menu_find_text(menu.items, u"Filter BW:\t300 Hz")->items),
              " 10 Hz 17060\n 20 Hz 17061\n 30 Hz 17062\n 70 Hz 17063\n150 Hz 17064\n300 Hz 17065 (o)\n");
    // The entry reads "1 WPM", while the item in the list is padded to " 1 WPM" so that the
    // numbers line up.
    EXPECT_EQ(menu_dump(menu_find_text(menu.items, u"Max RX spd:\t1 WPM")->items),
              " 1 WPM 17070 (o)\n 2 WPM 17071\n 5 WPM 17072\n10 WPM 17073\n20 WPM 17074\n40 WPM 17075\n"
              "60 WPM 17076\n");
    EXPECT_NE(menu_find_text(menu.items, u"TX speed:\t25 WPM"), nullptr);
    // Reverse is listed for RTTY and has to be absent here, not just greyed.
    EXPECT_EQ(menu_find_command(menu.items, kCmdReverse), nullptr);
}

TEST(ChannelsMenuPopups, SubmodePopupMarksTheChosenVariant) {
    UiFixture f;
    // The mode has to be set first, because the submode numbers belong to a mode: 33016 is one of
    // the OLIVIA variants listed below.
    channel_set_mode(f.current(), kModeOlivia);
    channel_set_submode(f.current(), 33016);
    const Menu menu = build_channels_menu(f.station);
    const MenuItem* popup = menu_find_text(menu.items, u"Submode:\t32-1K");
    // Stops the test here, since popup is dereferenced next.
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(menu_dump(popup->items),
              "4-250 33010\n4-500 33011\n16-500 33012\n16-1K 33013\n8-250 33014\n"
              "8-500 33015\n32-1K 33016 (o)\n");
}

TEST(ChannelsMenuItems, ShowTheSwitchesOfTheCurrentChannel) {
    UiFixture f;
    Channel& c = f.current();
    // Field 0 is the call, the same index that qso_field_for_command gives for 17125; it takes the
    // place of "None" in the QSO entry.
    c.qso.fields[0] = u"DL1ABC";
    c.afc = true;
    c.squelch_on = true;
    c.squelch_level = 7;
    c.tx_lock = true;
    c.sync_speed = 2;
    const Menu menu = build_channels_menu(f.station);
    EXPECT_NE(menu_find_text(menu.items, u"QSO:\tDL1ABC"), nullptr);
    EXPECT_EQ(menu_find_command(menu.items, kCmdAfc)->mark, MenuMark::Check);
    // The level is padded to three places, so 7 becomes two spaces and a 7. With the squelch off
    // the entry would read "Off" and not the level.
    EXPECT_EQ(menu_find_command(menu.items, kCmdSquelchSlider)->text, u"SQL:\t  7%");
    EXPECT_EQ(menu_find_command(menu.items, kCmdSquelchSlider)->mark, MenuMark::Check);
    EXPECT_EQ(menu_find_command(menu.items, kCmdTxLock)->mark, MenuMark::Check);
    EXPECT_NE(menu_find_text(menu.items, u"Sync:\tSlow"), nullptr);
    EXPECT_EQ(menu_find_command(menu.items, 33027)->mark, MenuMark::Radio);
}

TEST(ChannelsMenuItems, ChannelTableLimitsGreyNewAtTenAndCloseAtOne) {
    UiFixture f;
    // The fixture already has one channel, so nine more fill the table. The last one opened, in
    // slot 9, carries the radio mark.
    for (int i = 1; i < 10; ++i) channel_open_new(f.station);
    ASSERT_EQ(f.open_channels(), 10);
    Menu menu = build_channels_menu(f.station);
    EXPECT_TRUE(menu_find_command(menu.items, kCmdNewChannel)->greyed);
    EXPECT_FALSE(menu_find_command(menu.items, kCmdCloseChannel)->greyed);
    EXPECT_EQ(menu_find_command(menu.items, kCmdActivateFirst + 9)->mark, MenuMark::Radio);
    EXPECT_EQ(menu_find_command(menu.items, kCmdActivateFirst + 0)->mark, MenuMark::None);

    // With one channel Close Others is greyed because there is nothing to close. With ten it can
    // be chosen even now, while Close Channel is greyed by the transmission.
    f.station.indicator.state = 1;  // Close Others stays available during a transmission
    menu = build_channels_menu(f.station);
    EXPECT_FALSE(menu_find_command(menu.items, kCmdCloseOthers)->greyed);
    EXPECT_TRUE(menu_find_command(menu.items, kCmdCloseChannel)->greyed);
}

// One button serves the whole transmission, offering send, then stop, then kill as the state goes
// 0, 1, 2. The image numbers do not follow the state: they are 1, 0 and 2.
TEST(CommandBar, ButtonFollowsTheTransmitIndicator) {
    EXPECT_EQ(tx_button_for_state(0).command, kCmdSend);
    EXPECT_EQ(tx_button_for_state(0).image, 1);
    EXPECT_EQ(tx_button_for_state(1).command, kCmdTxStop);
    EXPECT_EQ(tx_button_for_state(1).image, 0);
    EXPECT_EQ(tx_button_for_state(2).command, kCmdTxKill);
    EXPECT_EQ(tx_button_for_state(2).image, 2);
}

// Without a supported transceiver type the menu still has one line, greyed and without a command
// number, so it is not empty. With one, the frequency item is greyed only by the transmission.
TEST(CommandBar, CatMenuSaysTrxNotSupportedWithoutAnAts3Transceiver) {
    UiFixture f;
    EXPECT_EQ(menu_dump(build_cat_menu(f.station).items), "TRX not supported g\n");
    f.station.trx.type = kTrxAts3Bell202;
    EXPECT_EQ(menu_dump(build_cat_menu(f.station).items), "Frequency ... 17150\n");
    f.station.indicator.state = 1;
    EXPECT_EQ(menu_dump(build_cat_menu(f.station).items), "Frequency ... 17150 g\n");
}

// The initialiser gives the text length, whether there is a selection, whether the clipboard can
// be pasted, and a flag for the pane. The QSO fields appear in the third case, which has both a
// selection and the flag; the first has no selection and the second no flag.
TEST(PaneMenus, GreyingFollowsTextSelectionAndClipboard) {
    EXPECT_EQ(menu_dump(build_pane_context_menu({0, false, false, true}).items),
              "Clear Window 17120 g\nCopy 17121 g\nCut 17122 g\nPaste 17123 g\nSelect All 17124 g\n");
    EXPECT_EQ(menu_dump(build_pane_context_menu({5, true, true, false}).items),
              "Clear Window 17120\nCopy 17121\nCut 17122\nPaste 17123\nSelect All 17124\n");
    EXPECT_EQ(menu_dump(build_pane_context_menu({5, true, false, true}).items),
              "Clear Window 17120\nCopy 17121\nCut 17122\nPaste 17123 g\nSelect All 17124\n----\n"
              "Call 17125\nName 17126\nQTH 17127\nLoc 17128\nTX RST 17130\nRX RST 17131\nNotes 17132\n");
    // The slot is added to both first numbers: 17010 + 3 and 17020 + 3.
    EXPECT_EQ(menu_dump(build_channel_popup_menu(3).items), "Activate 17013\nClose 17023\n");
    EXPECT_EQ(qso_field_for_command(17125), 0);
    // 17129 lies in the gap between Loc and TX RST in the menu and belongs to no field. The other
    // numbers checked map by subtraction, as 17132 - 17125 = 7.
    EXPECT_EQ(qso_field_for_command(17129), -1);
    EXPECT_EQ(qso_field_for_command(17132), 7);
}

}  // namespace
}  // namespace vantorelle
