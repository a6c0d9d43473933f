/*
 * Drives captured blocks through the sound engine with a fake audio device. A block is stored in
 * the history, offered to the station and then handed to the receivers in slot order, while its
 * buffer goes back to the device one block later. The fake only queues an event for a block, and
 * nothing is processed until the events are delivered, which lets the tests stop capture with
 * blocks still pending. The last group makes the device fail at each step of opening and checks
 * the one notice that results.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fakes/fake_audio_device.h"
#include "fakes/scripted_modem.h"
#include "fakes/station_fixture.h"
#include "sound/sound.h"
#include "ui/autosend.h"

namespace vantorelle {
namespace {

// The engine on a host of its own, with no station: records what saw each block, in order.
struct OrderHost final : SoundHost {
    Channel* current_channel() override { return nullptr; }
    // Writes the history count into the entry, so "after 1 stored" proves that the block was in
    // the ring before the station was asked. Returning true takes the block, and the receivers
    // then do not get it.
    bool block_captured() override {
        seen.push_back("station after " + std::to_string(snd->history_count) + " stored");
        return take_turn;
    }
    void start_repeat_timer(int) override {}
    void stop_repeat_timer() override {}
    void output_opened() override {}
    void capture_opened() override { seen.push_back("capture open"); }
    void signalling_burst() override {}
    void ptt(bool) override {}
    void end_signalling() override {}
    void notify_error(const std::string& text) override { seen.push_back(text); }
    void device_lost() override {}
    void device_back() override {}
    SndModem* snd = nullptr;
    bool take_turn = false;
    // Static because the receiver callbacks below capture nothing and have no other way to reach
    // the list. It outlives each host, so it must be cleared before every run.
    static inline std::vector<std::string> seen;
};

// Runs the same block twice, once with the station passing and once with it taking the block. The
// history entry is expected both times, the receivers' entries only when it passes.
TEST(CapturePath, TheBlockIsStoredThenTheStationTakesItsTurnThenEveryReceiverHasIt) {
    for (const bool take_turn : {false, true}) {
        SCOPED_TRACE(take_turn ? "the station takes the block" : "the station passes");
        FakeAudioDevice audio;
        SndModem snd;
        OrderHost host;
        host.snd = &snd;
        host.take_turn = take_turn;
        OrderHost::seen.clear();
        ChannelTable channels;
        // Slots 0 and 3 leave a gap, so the engine has to step over empty slots and still keep the
        // order.
        for (int n : {0, 3}) {
            channels[static_cast<std::size_t>(n)] = std::make_unique<Channel>();
            channels[static_cast<std::size_t>(n)]->index = n;
            channels[static_cast<std::size_t>(n)]->modem_ops.rx_process = [](ModemChannel& c, const int16_t*,
                                                                             int) {
                OrderHost::seen.push_back("receiver " + std::to_string(static_cast<Channel&>(c).index));
                return 0;
            };
        }
        snd.host = &host;
        snd.channels = &channels;
        ASSERT_EQ(sound_init(snd, audio, nullptr), 1);
        ASSERT_EQ(sound_start_capture(snd), 1);
        audio.deliver_all();
        std::vector<int16_t> block(kBlockSamples, 7);
        audio.feed_block(block.data(), kBlockSamples);
        audio.deliver_all();
        std::vector<std::string> expected = {"station after 1 stored"};
        if (!take_turn) expected.insert(expected.end(), {"receiver 0", "receiver 3"});
        // Skips the first entry, which comes from opening the capture and not from the block.
        EXPECT_EQ(std::vector<std::string>(OrderHost::seen.begin() + 1, OrderHost::seen.end()), expected);
        // The engine holds pointers to the host and the channels, which are local to this round,
        // so it is shut down before they go.
        sound_destroy(snd);
    }
}

// Traces the buffers. Eight are queued at the start; the first block takes one and gives none
// back, leaving 7. The second takes another but returns the first, so the total added is 9 and 7
// are queued again. From then on each block swaps one for one.
TEST(Capture, FirstBlockKeepsItsBufferLaterBlocksGiveThePreviousBack) {
    StationFixture f;
    EXPECT_EQ(f.audio.input_buffers_added, 8);
    f.feed();
    EXPECT_EQ(f.audio.input_buffers_added, 8);
    EXPECT_EQ(f.audio.input_buffers.size(), 7u);
    f.feed();
    EXPECT_EQ(f.audio.input_buffers_added, 9);
    EXPECT_EQ(f.audio.input_buffers.size(), 7u);
    for (int i = 0; i < 20; ++i) f.feed();  // the ring runs on without losing a buffer
    EXPECT_EQ(f.audio.input_buffers.size(), 7u);
}

// Two channels are opened beside the fixture's own, giving slots 0, 1 and 2.
TEST(Capture, EveryBlockReachesEveryChannelInSlotOrderAndTheWaterfall) {
    StationFixture f;
    channel_open_new(f.station);
    channel_open_new(f.station);
    // Static so that the callbacks, which capture nothing, can use it; cleared because it would
    // keep its contents if the test were repeated in one process.
    static std::vector<int> order;
    order.clear();
    for (int i = 0; i < 3; ++i) {
        f.channel(i).modem_ops.rx_process = [](ModemChannel& c, const int16_t* s, int n) {
            EXPECT_EQ(n, 2000);
            EXPECT_EQ(s[0], 1234);
            order.push_back(static_cast<Channel&>(c).index);
            return 0;
        };
    }
    std::vector<int16_t> block(2000, 1234);
    f.feed(block.data());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    // One block's worth, not three: the waterfall is fed once per block, however many channels
    // receive it.
    EXPECT_EQ(f.station.waterfall.samples_fed, 2000);
}

// The two blocks are put straight into the fake device without delivering them, so both are still
// waiting when capture stops. Stopping must leave no event behind that could reach a receiver
// later.
TEST(Capture, BlocksPendingWhenCaptureStopsAreNotProcessed) {
    StationFixture f;
    install_scripted_modem(f.current());
    std::vector<int16_t> block(2000, 1);
    f.audio.feed_block(block.data(), 2000);
    f.audio.feed_block(block.data(), 2000);
    sound_stop_capture(f.station.sound, true);
    EXPECT_EQ(ScriptedModem::rx_samples, 0);
    EXPECT_FALSE(f.station.sound.input_open);
    EXPECT_TRUE(f.audio.events.empty());
}

// The fixture is already capturing, so the first stop has work to do and returns 1; the second
// finds nothing open and returns 0.
TEST(Capture, StopWhenNotCapturingReportsZero) {
    StationFixture f;
    EXPECT_EQ(sound_stop_capture(f.station.sound, true), 1);
    EXPECT_EQ(sound_stop_capture(f.station.sound, true), 0);
}

TEST(Capture, IndicatorActivatesOnFirstCaptureOpen) {
    StationFixture f;
    EXPECT_TRUE(f.station.indicator.active);
    EXPECT_EQ(f.station.indicator.state, 0);
}

// One way for the input device to fail: arrange sets it up on the fake, and text is the exact
// notice expected. name becomes part of the test's name.
struct DeviceFailure {
    const char* name;
    void (*arrange)(FakeAudioDevice&);
    const char* text;
};

class CaptureFailures : public ::testing::TestWithParam<DeviceFailure> {};

// Builds the station by hand instead of using the fixture, because the fault has to be in the
// device before station_start() opens it.
TEST_P(CaptureFailures, AreReportedWithTheirTexts) {
    FakeAudioDevice audio;
    GetParam().arrange(audio);
    RecordingNotifier notifier;
    MemorySettings settings;
    ManualTimer timer;
    MemoryPaneHost panes;
    Station station;
    station.capture_turn = &autosend_turn();
    station_init(station, {&audio, &notifier, &settings, &timer, &panes, nullptr});
    station_start(station);
    ASSERT_EQ(notifier.notices.size(), 1u);
    EXPECT_EQ(notifier.notices[0].caption, "Vantorelle - Error");
    EXPECT_EQ(notifier.notices[0].text, GetParam().text);
    EXPECT_EQ(notifier.notices[0].icon, NoticeIcon::Error);
    EXPECT_FALSE(audio.input_running);
}

// The device's error number appears in decimal on a second line of the text, as with 2 and 11; a
// missing device has no number. GoogleTest allows only letters, digits and underscores in the
// names.
INSTANTIATE_TEST_SUITE_P(
    SoundEngine, CaptureFailures,
    ::testing::Values(
        DeviceFailure{"NoDevice", [](FakeAudioDevice& a) { a.input_present = false; }, "No sound input device"},
        DeviceFailure{"OpenFails", [](FakeAudioDevice& a) { a.open_input_error = 2; },
                      "Cannot open sound input\r\nError code: 2"},
        DeviceFailure{"StartFails", [](FakeAudioDevice& a) { a.start_input_error = 11; },
                      "Cannot start sound input\r\nError code: 11"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vantorelle
