/*
 * Sends command numbers to the station's user interface and checks what they do to channels,
 * transmitter, sliders, waterfall and host. Each test builds its own UiFixture, so nothing carries
 * over, and reads the result from the station record or from the counters and lists of the fakes.
 * Two kinds of effect arrive late: audio messages are handed over by f.audio.deliver_all(), called
 * before a transmission is expected to be running, and slider changes take effect in
 * f.run_posted(). Where the return value is checked, 0 means handled and -1 means a number that is
 * not dealt with here.
 */
#include <gtest/gtest.h>

#include "fakes/param_name.h"
#include "model/commands.h"
#include "ui/menus.h"
#include "ui_fixture.h"

namespace vantorelle {
namespace {

// The fixture starts with one channel open, so nine more fill slots 0 to 9, and the newest channel
// becomes the current one.
TEST(ChannelCommands, NewChannelIsRefusedAtTenAndCloseChannelAtOne) {
    UiFixture f;
    for (int i = 1; i < 10; ++i) EXPECT_EQ(f.command(kCmdNewChannel), 0);
    EXPECT_EQ(f.open_channels(), 10);
    EXPECT_EQ(f.station.current_channel, 9);
    f.command(kCmdNewChannel);
    EXPECT_EQ(f.open_channels(), 10);

    for (int i = 1; i < 10; ++i) f.command(kCmdCloseChannel);
    EXPECT_EQ(f.open_channels(), 1);
    // Which slot survives is left open; one more close must change neither the count nor this
    // slot.
    const int last = f.station.current_channel;
    f.command(kCmdCloseChannel);
    EXPECT_EQ(f.open_channels(), 1);
    EXPECT_EQ(f.station.current_channel, last);
}

TEST(ChannelCommands, ActivateAndCloseBySlotLeaveTheCurrentChannelOpen) {
    UiFixture f;
    f.command(kCmdNewChannel);
    f.command(kCmdNewChannel);
    ASSERT_EQ(f.station.current_channel, 2);
    // Opening channels may already have counted layouts, so only growth from here on is asserted.
    const int layouts = f.events.layouts;
    f.command(kCmdActivateFirst + 1);
    EXPECT_EQ(f.station.current_channel, 1);
    EXPECT_GT(f.events.layouts, layouts);
    f.command(kCmdCloseFirst + 1);  // the current one: ignored
    EXPECT_EQ(f.open_channels(), 3);
    // Slot 2 is open but no longer current, so it does close. Slots 0 and 1 remain, and Close
    // Others then leaves just the current slot 1.
    f.command(kCmdCloseFirst + 2);
    EXPECT_EQ(f.open_channels(), 2);
    f.command(kCmdCloseOthers);
    EXPECT_EQ(f.open_channels(), 1);
    EXPECT_EQ(f.station.current_channel, 1);
}

TEST(ChannelCommands, ModeSubmodeAndSwitchesChangeTheCurrentChannel) {
    UiFixture f;
    // The reference is used across the mode changes below, so a mode command has to change the
    // channel in place and not replace it.
    Channel& c = f.current();
    f.command(kCmdModeFirst + kModeRtty);
    EXPECT_EQ(c.mode, kModeRtty);
    f.command(33019);
    EXPECT_EQ(c.submode, 33019);
    f.command(33001);  // a THROB variant on an RTTY channel: ignored
    EXPECT_EQ(c.submode, 33019);
    // The three switches together must refresh the channels menu exactly three times, once for
    // each command.
    const int menus = f.events.channel_menus;
    f.command(kCmdReverse);
    f.command(kCmdAfc);
    f.command(kCmdSquelchToggle);
    EXPECT_TRUE(c.reverse);
    EXPECT_TRUE(c.afc);
    EXPECT_TRUE(c.squelch_on);
    EXPECT_EQ(f.events.channel_menus, menus + 3);
    f.command(kCmdSyncFirst + 2);
    EXPECT_EQ(c.sync_speed, 2);
    // The CW settings follow the switch to CW. Each stores its offset from the first command of
    // its group, so + 6 gives cw_rx_speed 6.
    f.command(kCmdModeFirst + kModeCw);
    f.command(kCmdCwFilterFirst + 1);
    f.command(kCmdCwFilterLengthFirst + 2);
    f.command(kCmdCwRxSpeedFirst + 6);
    EXPECT_EQ(c.cw_filter, 1);
    EXPECT_EQ(c.cw_filter_length, 2);
    EXPECT_EQ(c.cw_rx_speed, 6);
}

TEST(ChannelCommands, TxLockOffBringsTheTransmitFrequencyBack) {
    UiFixture f;
    Channel& c = f.current();
    f.command(kCmdTxLock);
    EXPECT_TRUE(c.tx_lock);
    // With the lock on, retuning leaves tx_freq at the 24000 it had before. Releasing the lock
    // then brings it to the 16000 tuned meanwhile.
    channel_retune(c, 16000);
    EXPECT_EQ(c.tx_freq, 24000);
    f.command(kCmdTxLock);
    EXPECT_FALSE(c.tx_lock);
    EXPECT_EQ(c.tx_freq, 16000);
}

TEST(TransmitCommands, SendStopAndKillDriveTheIndicator) {
    UiFixture f;
    Channel& c = f.current();
    channel_append_tx_text(c, u"test");
    f.command(kCmdSend);
    f.audio.deliver_all();
    EXPECT_EQ(f.station.indicator.state, 1);
    EXPECT_EQ(tx_button_for_state(f.station.indicator.state).command, kCmdTxStop);
    // No audio is delivered between the stop and the check, so state 2 has to be set by the
    // command itself. For the kill, audio is delivered before the channel is expected back in
    // receive.
    f.command(kCmdTxStop);
    EXPECT_EQ(f.station.indicator.state, 2);
    f.command(kCmdTxKill);
    f.audio.deliver_all();
    EXPECT_EQ(c.state, kReceive);
    EXPECT_EQ(f.station.indicator.state, 0);
    EXPECT_FALSE(f.station.trx.ptt_on);
}

TEST(TransmitCommands, EscapeKillsTheTransmissionAndAnyKeyCancelsTheRepeat) {
    UiFixture f;
    Channel& c = f.current();
    sound_arm_repeat(f.station.sound, 5000, 3);
    // Set by hand, so that the later false shows that the hook stopped the timer.
    f.timer.running = true;
    EXPECT_FALSE(key_hook(f.station, 'a'));
    EXPECT_FALSE(f.station.sound.repeat_armed);
    EXPECT_FALSE(f.timer.running);

    f.command(kCmdSend);
    f.audio.deliver_all();
    ASSERT_EQ(c.state, kTransmit);
    EXPECT_TRUE(key_hook(f.station, kKeyEscape));
    f.audio.deliver_all();
    EXPECT_EQ(c.state, kReceive);
    EXPECT_TRUE(f.audio.input_running);
}

TEST(TransmitCommands, MacroSendKeepsTheRepeatArmed) {
    UiFixture f;
    sound_arm_repeat(f.station.sound, 5000, 3);
    // Macro send and kill differ here: the first must leave a waiting repeat alone, the second
    // cancels it.
    f.command(kCmdMacroSend);
    EXPECT_TRUE(f.station.sound.repeat_armed);
    f.command(kCmdTxKill);
    EXPECT_FALSE(f.station.sound.repeat_armed);
}

TEST(TransmitCommands, ExitIsAskedOfTheHostAndRefusedWhileTransmitting) {
    UiFixture f;
    // The command only asks the host to close. The closing work is in ui_close, which returns
    // false to refuse and then leaves the channels in place.
    f.command(kCmdExit);
    EXPECT_EQ(f.host.close_requests, 1);
    f.command(kCmdSend);
    f.audio.deliver_all();
    EXPECT_FALSE(ui_close(f.station));
    EXPECT_NE(f.station.channels[0], nullptr);
    f.command(kCmdTxKill);
    f.audio.deliver_all();
    // A value other than the starting 32768 shows that closing writes the volume in use to the
    // settings.
    f.station.sound.volume = 40000;
    EXPECT_TRUE(ui_close(f.station));
    EXPECT_EQ(f.settings.get_dword("SndModem", "VolumeTX"), 40000u);
    EXPECT_EQ(f.open_channels(), 0);
}

TEST(Sliders, VolumeShowsFiftyAtHalfAndStoresHalfAtFifty) {
    UiFixture f;
    ASSERT_EQ(f.station.sound.volume, 32768);
    f.command(kCmdVolumeSlider);
    const SliderPopup& s = f.shell.slider;
    ASSERT_TRUE(s.active);
    EXPECT_EQ(f.host.sliders_opened, 1);
    EXPECT_EQ(s.value, 50);
    EXPECT_EQ(slider_label(s), u" 50 %");
    EXPECT_EQ(s.title, u"TX Volume");
    // The volume is spoiled so that the last check can only pass if closing writes it. 50 must
    // give back 32768: cutting 65535 * 50 / 100 down would give 32767, and merely opening and
    // closing the slider would change the setting.
    f.station.sound.volume = 1;
    slider_close(f.shell.slider);
    f.run_posted();
    EXPECT_EQ(f.station.sound.volume, 32768);
}

TEST(Sliders, LiveSliderAppliesEveryStepAndANonLiveOneOnlyOnClose) {
    UiFixture f;
    f.command(kCmdVolumeSlider);
    // The two ends of the scale: 100 gives the full 65535, and 1 gives 655, without the fraction
    // of 655.35.
    slider_set_value(f.shell.slider, 100);
    f.run_posted();
    EXPECT_EQ(f.station.sound.volume, 65535);
    slider_set_value(f.shell.slider, 1);
    f.run_posted();
    EXPECT_EQ(f.station.sound.volume, 655);
    slider_close(f.shell.slider);
    f.run_posted();

    f.command(kCmdBuffersSlider);
    SliderPopup& s = f.shell.slider;
    EXPECT_EQ(s.value, 2);
    EXPECT_EQ(slider_label(s), u" 2");
    EXPECT_EQ(slider_position(s), 10);  // the bottom: the minimum is at the top
    // Positions run against values, as 2 + 10 - position: value 2 sits at position 10, and
    // position 2 reads back as value 10.
    slider_set_value(s, slider_value_at(s, 2));
    EXPECT_EQ(s.value, 10);
    f.run_posted();
    EXPECT_EQ(f.station.sound.prefetch, 2);
    slider_close(s);
    f.run_posted();
    EXPECT_EQ(f.station.sound.prefetch, 10);
    EXPECT_FALSE(s.active);
}

TEST(Sliders, SquelchClosesWithItsSwitchAndLevelAndIsRefusedWhileTransmitting) {
    UiFixture f;
    Channel& c = f.current();
    f.command(kCmdSquelchSlider);
    SliderPopup& s = f.shell.slider;
    ASSERT_TRUE(s.active);
    EXPECT_EQ(s.height, 220);
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.value, 50);
    // The switch and the level both wait in the popup until it closes and then go to the channel
    // together.
    slider_set_enabled(s, true);
    slider_set_value(s, 30);
    EXPECT_FALSE(c.squelch_on);  // not live
    slider_close(s);
    f.run_posted();
    EXPECT_TRUE(c.squelch_on);
    EXPECT_EQ(c.squelch_level, 30);
    EXPECT_NE(menu_find_text(build_channels_menu(f.station).items, u"SQL:\t 30%"), nullptr);

    f.command(kCmdSend);
    f.audio.deliver_all();
    // s refers to the shell's popup, closed above, so finding it inactive means that the command
    // did not open it again.
    f.command(kCmdSquelchSlider);
    EXPECT_FALSE(s.active);
}

// One slider and what it must show when opened. The title is a narrow string because it also
// serves as the name of the test case.
struct SliderCase {
    int open_command;
    const char* title;
    int height;
    int minimum, maximum, page;
    bool check_box;
    const char16_t* label;  // at the station's defaults
};

// gtest finds this function through the namespace of SliderCase, so it has to stay beside the
// struct; without it a failing case is printed as raw bytes.
void PrintTo(const SliderCase& c, std::ostream* os) {
    *os << c.title;
}

// Carries only the parameter type; the UiFixture is built in the test body.
class SliderDefinitions : public ::testing::TestWithParam<SliderCase> {};

TEST_P(SliderDefinitions, OpenWithTheirRangeAndInitialValue) {
    UiFixture f;
    // Set for every case, so that the TX Speed slider has a CW channel to work on; the other
    // sliders have to open in this mode too.
    channel_set_mode(f.current(), kModeCw);
    const SliderCase& k = GetParam();
    f.command(k.open_command);
    const SliderPopup& s = f.shell.slider;
    ASSERT_TRUE(s.active);
    // Copying unit by unit is enough because the titles are plain ASCII.
    EXPECT_EQ(std::string(s.title.begin(), s.title.end()), k.title);
    EXPECT_EQ(s.height, k.height);
    EXPECT_EQ(s.x, 100);
    EXPECT_EQ(s.y, 15);
    EXPECT_EQ(s.width, 80);
    EXPECT_EQ(s.minimum, k.minimum);
    EXPECT_EQ(s.maximum, k.maximum);
    EXPECT_EQ(s.page_step, k.page);
    EXPECT_EQ(s.has_check_box, k.check_box);
    EXPECT_EQ(slider_label(s), k.label);
    EXPECT_TRUE(f.host.posted.empty());  // the initial setting posts nothing
}

// Titles such as "TX Volume" contain spaces, which gtest does not accept in test names, so they go
// through param_name. The labels fix the padding as well as the number: " 50 %" but " 2".
INSTANTIATE_TEST_SUITE_P(
    All, SliderDefinitions,
    ::testing::Values(SliderCase{kCmdSquelchSlider, "Squelch", 220, 0, 100, 10, true, u" 50%"},
                      SliderCase{kCmdCwTxSpeedSlider, "TX Speed", 180, 8, 60, 5, false, u" 18 WPM"},
                      SliderCase{kCmdVolumeSlider, "TX Volume", 180, 1, 100, 5, false, u" 50 %"},
                      SliderCase{kCmdThresholdSlider, "Threshold dB", 180, 0, 80, 5, false, u" 10 db"},
                      SliderCase{kCmdRangeSlider, "Range dB", 180, 0, 80, 5, false, u" 75 db"},
                      SliderCase{kCmdBuffersSlider, "TX Buffers", 180, 2, 10, 5, false, u" 2"},
                      SliderCase{kCmdHistorySlider, "History length", 180, 5, 60, 10, true, u"20 sec"}),
    [](const ::testing::TestParamInfo<SliderCase>& info) { return param_name(info.param.title); });

TEST(Sliders, WaterfallAndCwSlidersApplyTheirValues) {
    UiFixture f;
    f.command(kCmdThresholdSlider);
    slider_set_value(f.shell.slider, 33);  // live
    f.run_posted();
    EXPECT_EQ(f.station.waterfall.threshold, 33);
    f.command(kCmdRangeSlider);  // opening another closes the first with its value
    slider_set_value(f.shell.slider, 44);
    f.run_posted();
    EXPECT_EQ(f.station.waterfall.range, 44);
    EXPECT_EQ(f.station.waterfall.threshold, 33);

    channel_set_mode(f.current(), kModeCw);
    // Applied without a close, so this slider is live like the threshold.
    f.command(kCmdCwTxSpeedSlider);
    slider_set_value(f.shell.slider, 40);
    f.run_posted();
    EXPECT_EQ(f.current().cw_tx_wpm, 40);

    f.command(kCmdHistorySlider);
    // Closing stores the switch and the length independently: 45 is kept although the history is
    // turned off.
    slider_set_enabled(f.shell.slider, false);
    slider_set_value(f.shell.slider, 45);
    slider_close(f.shell.slider);
    f.run_posted();
    EXPECT_FALSE(f.station.sound.history_enabled);
    EXPECT_EQ(f.station.sound.history_seconds, 45);
}

TEST(WaterfallCommands, ZoomSpeedAndAvcReachTheWaterfallAndItsMenu) {
    UiFixture f;
    f.command(kCmdZoomFirst + 3);
    f.command(kCmdSpeedFirst + 0);
    f.command(kCmdAvc);
    EXPECT_EQ(f.station.waterfall.magnification, 3);
    EXPECT_EQ(f.station.waterfall.speed, 0);
    EXPECT_EQ(f.station.waterfall.avc, 0);
    EXPECT_EQ(f.host.waterfall_menus, 3);
}

TEST(OtherCommands, AboutBoxFeaturesAndUnknownNumbers) {
    UiFixture f;
    f.command(kCmdAbout);
    ASSERT_EQ(f.notifier.notices.size(), 1u);
    EXPECT_EQ(f.notifier.notices[0].caption, "Vantorelle - About");

    // The order matters, as the host's list is compared element by element below.
    for (int command : {kCmdStationInfo, kCmdQso, kCmdDeviceInfo, kCmdSendFile, kCmdMacroEditFirst + 4,
                        kCmdTrxSetup, kCmdReplay})
        EXPECT_EQ(f.command(command), 0) << command;
    // Replay (the sound history) and running a macro are the core's own: they do not reach the host.
    EXPECT_EQ(f.host.features, (std::vector<int>{kCmdStationInfo, kCmdQso, kCmdDeviceInfo, kCmdSendFile,
                                                 kCmdMacroEditFirst + 4, kCmdTrxSetup}));

    // Emptied so that the next check sees only what arrives during the transmission.
    f.host.features.clear();
    f.command(kCmdSend);
    f.audio.deliver_all();
    f.command(kCmdTrxSetup);  // refused while transmitting
    f.command(kCmdReplay);
    EXPECT_TRUE(f.host.features.empty());

    EXPECT_EQ(f.command(12345), -1);
    EXPECT_EQ(f.command(kCmdCopy), -1);  // pane commands belong to the pane's own menu
}

TEST(OtherCommands, RepeatTimerRunsTheArmedMacro) {
    UiFixture f;
    // The last argument counts macros from zero, so 4 is the fifth. The timer tick uses the repeat
    // up: it is no longer armed afterwards.
    sound_arm_repeat(f.station.sound, 1000, 4);
    ui_on_timer(f.station);
    EXPECT_TRUE(f.host.features.empty());
    const std::u16string& typed = f.tx(f.current()).text();  // macro 5, "Signoff", ends with the marker 174
    EXPECT_NE(typed.find(u" sk"), std::u16string::npos);
    EXPECT_EQ(typed.back(), kEndMarkerKeep);
    EXPECT_FALSE(f.station.sound.repeat_armed);
}

TEST(OtherCommands, EveryCommandGivesTheFocusToTheTransmitPane) {
    UiFixture f;
    // The focus starts on the receive pane, so the command itself has to move it.
    f.panes.focus(&f.rx(f.current()));
    f.command(kCmdAfc);
    EXPECT_EQ(f.panes.focused(), &f.tx(f.current()));
}

}  // namespace
}  // namespace vantorelle
