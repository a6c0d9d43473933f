#include <gtest/gtest.h>

#include <vector>

#include "fakes/scripted_modem.h"
#include "fakes/station_fixture.h"

namespace vantorelle {
namespace {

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

TEST(Capture, EveryBlockReachesEveryChannelInSlotOrderAndTheWaterfall) {
    StationFixture f;
    channel_open_new(f.station);
    channel_open_new(f.station);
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
    EXPECT_EQ(f.station.waterfall.samples_fed, 2000);
}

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

struct DeviceFailure {
    const char* name;
    void (*arrange)(FakeAudioDevice&);
    const char* text;
};

class CaptureFailures : public ::testing::TestWithParam<DeviceFailure> {};

TEST_P(CaptureFailures, AreReportedWithTheirTexts) {
    FakeAudioDevice audio;
    GetParam().arrange(audio);
    RecordingNotifier notifier;
    MemorySettings settings;
    ManualTimer timer;
    MemoryPaneHost panes;
    Station station;
    station_init(station, {&audio, &notifier, &settings, &timer, &panes, nullptr});
    station_start(station);
    ASSERT_EQ(notifier.notices.size(), 1u);
    EXPECT_EQ(notifier.notices[0].caption, "Vantorelle - Error");
    EXPECT_EQ(notifier.notices[0].text, GetParam().text);
    EXPECT_EQ(notifier.notices[0].icon, NoticeIcon::Error);
    EXPECT_FALSE(audio.input_running);
}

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
