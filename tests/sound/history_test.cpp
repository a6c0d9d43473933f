/*
 * Checks the ring of recent audio blocks and its replay into a receiver. Blocks are filled with
 * their own number and a recording receiver notes the first sample of each, so the tests can
 * compare exactly which blocks came back and in what order. At four blocks a second the length in
 * seconds fixes the capacity, and once the ring is full the oldest blocks drop out. Replay reaches
 * the current channel alone and leaves both the ring and the waterfall as they were.
 */
#include "sound/history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/scripted_modem.h"
#include "fakes/station_fixture.h"
#include "model/commands.h"
#include "modems/psk_harness.h"
#include "ui/command_handler.h"
#include "ui/feature_commands.h"

namespace vantorelle {
namespace {

// Records the first sample of every block a channel's receiver is given (blocks are numbered by it).
std::vector<int> seen[kChannelSlots];

// Files the block under the channel's slot, which shows whether a replay also reached a channel it
// should not.
int recording_rx(ModemChannel& channel, const int16_t* samples, int count) {
    EXPECT_EQ(count, kBlockSamples);
    seen[static_cast<Channel&>(channel).index].push_back(samples[0]);
    return 0;
}

struct History : ::testing::Test {
    // The record is global and would carry over from one test to the next, so it is emptied before
    // the recorder is installed.
    History() {
        for (auto& s : seen) s.clear();
        f.current().modem_ops.rx_process = recording_rx;
    }
    SndModem& snd() { return f.station.sound; }
    // Blocks first..first+count-1, each filled with its number.
    void feed_numbered(int first, int count) {
        std::vector<int16_t> block(kBlockSamples);
        for (int n = first; n < first + count; ++n) {
            std::fill(block.begin(), block.end(), static_cast<int16_t>(n));
            f.feed(block.data());
        }
    }
    // Drops what live reception recorded, then returns only what the replay delivered. It reads
    // slot 0, so channel 0 must be current and must have recording_rx installed.
    std::vector<int> replayed() {
        seen[0].clear();
        ui_on_command(f.station, kCmdReplay);
        return seen[0];
    }
    // Both ends are included: numbers(1, 5) has five entries.
    static std::vector<int> numbers(int first, int last) {
        std::vector<int> v;
        for (int n = first; n <= last; ++n) v.push_back(n);
        return v;
    }
    StationFixture f;
};

// The ring holds 80 blocks, so after blocks 1 to 120 it keeps 41 to 120. Three more push out 41,
// 42 and 43, and the next replay runs from 44 to 123.
TEST_F(History, ReplayFeedsTheLastTwentySecondsOldestFirstToTheCurrentChannelAlone) {
    EXPECT_EQ(snd().history_capacity, 80);  // the stored default: 20 s
    channel_open_new(f.station);
    // Makes slot 0 current again, since that is the one replayed() looks at.
    channel_activate(f.station, 0);
    f.channel(1).modem_ops.rx_process = recording_rx;
    feed_numbered(1, 120);  // 30 s of reception
    // Live blocks went to channel 1 as well; without clearing them the check that replay passes it
    // by would fail.
    seen[1].clear();
    const int64_t fed = f.station.waterfall.samples_fed;
    EXPECT_EQ(replayed(), numbers(41, 120));
    EXPECT_TRUE(seen[1].empty());
    EXPECT_EQ(f.station.waterfall.samples_fed, fed);
    EXPECT_EQ(replayed(), numbers(41, 120));  // the ring keeps its contents
    feed_numbered(121, 3);                    // and capture goes on
    EXPECT_EQ(replayed(), numbers(44, 123));
}

TEST_F(History, ReplayOfAPartlyFilledRingGivesWhatArrived) {
    feed_numbered(1, 5);
    EXPECT_EQ(snd().history_count, 5);
    EXPECT_EQ(replayed(), numbers(1, 5));
}

TEST_F(History, DisabledHistoryKeepsNothing) {
    ui_history_setup(f.station, false, 20);
    EXPECT_EQ(snd().history_capacity, 0);
    EXPECT_TRUE(snd().history.empty());
    feed_numbered(1, 10);
    EXPECT_EQ(snd().history_count, 0);
    EXPECT_TRUE(replayed().empty());
}

// Sending closes the input and empties the ring at once. Capture starts again when the output has
// played out, so only blocks 50 to 52 are there to replay.
TEST_F(History, RingIsEmptiedWhenCaptureStopsSoReplayAfterATransmissionGivesOnlyWhatCameSince) {
    feed_numbered(1, 10);
    install_scripted_modem(f.current());
    channel_append_tx_text(f.current(), std::u16string(u"k") + kEndMarkerClear);
    channel_send(f.current());
    EXPECT_EQ(snd().history_count, 0);
    f.audio.play_out();
    ASSERT_TRUE(snd().input_open);
    // The scripted modem replaced the recorder for the transmission, so it is put back before
    // blocks are counted again.
    f.current().modem_ops.rx_process = recording_rx;
    feed_numbered(50, 3);
    EXPECT_EQ(replayed(), numbers(50, 52));
}

TEST_F(History, ReplayIsRefusedWhileTheCurrentChannelTransmits) {
    feed_numbered(1, 4);
    install_scripted_modem(f.current());
    // No end marker follows the text, so the channel is still transmitting when the replay is
    // asked for.
    channel_append_tx_text(f.current(), u"text");
    channel_send(f.current());
    ASSERT_TRUE(channel_is_transmitting(&f.current()));
    ScriptedModem::rx_samples = 0;
    ui_on_command(f.station, kCmdReplay);
    EXPECT_EQ(ScriptedModem::rx_samples, 0);
}

// Seven seconds make 28 blocks. Of the 40 fed afterwards, 100 to 139, the last 28 remain, which
// are 112 to 139.
TEST_F(History, SliderOpensOnTheSettingsAndSetsTheRingUpAnewWithItsLength) {
    feed_numbered(1, 10);
    ui_on_command(f.station, kCmdHistorySlider);
    SliderPopup& slider = f.station.ui.slider;
    ASSERT_TRUE(slider.active);
    EXPECT_EQ(slider.value, 20);
    EXPECT_TRUE(slider.enabled);
    slider.value = 7;
    slider.active = false;
    ui_on_command(f.station, kCmdHistorySet);
    EXPECT_EQ(snd().history_seconds, 7);
    EXPECT_EQ(snd().history_capacity, 28);
    EXPECT_TRUE(replayed().empty());  // a new ring is empty
    feed_numbered(100, 40);
    EXPECT_EQ(replayed(), numbers(112, 139));
}

// One request and its outcome. stored_seconds is the length after limiting, which is kept even
// when history is off; capacity counts blocks and is then 0.
struct ConfigureCase {
    bool enabled;
    int seconds;
    int stored_seconds;
    int capacity;
};

class HistoryConfigure : public ::testing::TestWithParam<ConfigureCase> {};

TEST_P(HistoryConfigure, ClampsTheLengthAndSizesTheRingAtFourBlocksPerSecond) {
    SndModem snd;
    history_configure(snd, true, 30);
    // Makes the counters non-zero on an existing ring, so the zeros checked below must come from
    // the second call.
    snd.history_count = snd.history_write = 3;
    const ConfigureCase c = GetParam();
    history_configure(snd, c.enabled, c.seconds);
    EXPECT_EQ(snd.history_enabled, c.enabled);
    EXPECT_EQ(snd.history_seconds, c.stored_seconds);
    EXPECT_EQ(snd.history_capacity, c.capacity);
    EXPECT_EQ(snd.history.size(), static_cast<std::size_t>(c.capacity) * kBlockSamples);
    EXPECT_EQ(snd.history_count, 0);
    EXPECT_EQ(snd.history_write, 0);
}

// The length is held between 5 and 60 seconds: 2 becomes 5 and gives 20 blocks, 99 becomes 60 and
// gives 240. Switched off, 0 is still stored as 5.
INSTANTIATE_TEST_SUITE_P(SoundHistory, HistoryConfigure,
                         ::testing::Values(ConfigureCase{true, 20, 20, 80}, ConfigureCase{true, 5, 5, 20},
                                           ConfigureCase{true, 60, 60, 240}, ConfigureCase{true, 2, 5, 20},
                                           ConfigureCase{true, 99, 60, 240}, ConfigureCase{false, 20, 20, 0},
                                           ConfigureCase{false, 0, 5, 0}),
                         [](const ::testing::TestParamInfo<ConfigureCase>& info) {
                             return std::string(info.param.enabled ? "on_" : "off_") +
                                    std::to_string(info.param.seconds) + "s";
                         });

// History is switched on but the sample vector is empty, so storing must return before it copies;
// any write would land outside the vector.
TEST(HistoryStore, WithoutARingNothingIsCopied) {
    SndModem snd;
    snd.history_enabled = true;
    snd.history_capacity = 0;  // the ring could not be had
    const std::vector<int16_t> block(kBlockSamples, 1);
    history_store(snd, block.data());
    EXPECT_EQ(snd.history_count, 0);
    EXPECT_EQ(snd.history_write, 0);
}

// The receiver first listens at 1800 Hz, beside a signal at 1000 Hz, and prints nothing of it.
// After retuning, the same audio from the ring must yield the text.
TEST(HistoryReplay, DecodesAPskSignalAgainAfterTheChannelIsTunedOntoIt) {
    const std::u16string text = u"replay works";
    const std::vector<int16_t> signal = psk_transmit(kModeBpsk31, 1000.0, text);
    StationFixture rx;
    ui_history_setup(rx.station, true, 60);
    // The whole signal has to fit in the 60-second ring, or its beginning would be overwritten
    // before the replay.
    ASSERT_LT(signal.size(), 60u * kSampleRate);
    Channel& channel = psk_receiver(rx, kModeBpsk31, 1800.0);
    feed_samples(rx, signal);
    for (int b = 0; b < 4; ++b) rx.feed();
    EXPECT_EQ(rx.rx_text(channel).find(text), std::u16string::npos);  // tuned beside the signal
    // Channel frequencies are in sixteenths of a hertz.
    channel_retune(channel, 1000 * 16);
    channel_clear_rx(channel);
    const int64_t fed = rx.station.waterfall.samples_fed;
    ui_on_command(rx.station, kCmdReplay);
    EXPECT_NE(rx.rx_text(channel).find(text), std::u16string::npos) << "got: " << rx.rx_text(channel).size();
    EXPECT_EQ(rx.station.waterfall.samples_fed, fed);
}

}  // namespace
}  // namespace vantorelle
