/*
 * Follows audio from a modem through volume scaling into output buffers and on to a fake device.
 * Modem pieces are gathered into buffers of 2000 samples, and the engine calls the modem until the
 * set number of buffers is queued, then again as each one finishes. When the last buffer has
 * played, or the output fails, the channel returns to receive and capture starts again. Most tests
 * use a scripted modem, whose calls and piece sizes are known.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fakes/scripted_modem.h"
#include "fakes/station_fixture.h"

namespace vantorelle {
namespace {

struct Playback : ::testing::Test {
    Playback() {
        install_scripted_modem(f.current());
        // 65536 is full volume, at which samples pass through unchanged.
        snd().volume = 65536;
    }
    SndModem& snd() { return f.station.sound; }
    Channel& c() { return f.current(); }
    StationFixture f;
};

// Four pieces of 500 samples fill one buffer, so two buffers take 8 calls. Delivering events with
// no buffer finished asks for nothing more; finishing one asks for exactly 4 further pieces.
TEST_F(Playback, PrefetchKeepsExactlyThatManyBuffersQueued) {
    channel_append_tx_text(c(), u"text");
    channel_send(c());
    EXPECT_EQ(f.audio.playing.size(), 2u);
    const int calls = ScriptedModem::tx_calls;
    EXPECT_EQ(calls, 8);  // 500-sample pieces until two 2000-sample buffers are queued
    f.audio.deliver_all();
    EXPECT_EQ(ScriptedModem::tx_calls, calls);
    f.audio.finish_output_buffer();
    f.audio.deliver_all();
    EXPECT_EQ(f.audio.playing.size(), 2u);
    EXPECT_EQ(ScriptedModem::tx_calls, calls + 4);
}

TEST_F(Playback, LargerPrefetchQueuesMore) {
    snd().prefetch = 5;
    channel_send(c());
    EXPECT_EQ(f.audio.playing.size(), 5u);
}

// out_fill counts bytes. The first 1000 samples leave it at 2000. Of the next 1500, 1000 complete
// the 2000-sample buffer, which is sent off, and 500 stay behind as 1000 bytes until
// sound_submit() sends them as a short buffer.
TEST_F(Playback, WriteSplitsAcrossBuffers) {
    sound_stop_capture(snd(), true);
    ASSERT_EQ(sound_open_output(snd(), false), 1);
    std::vector<int16_t> samples(1500, 7);
    sound_write_bytes(snd(), samples.data(), 2 * 1000);
    EXPECT_EQ(snd().out_fill, 2000);
    sound_write_bytes(snd(), samples.data(), 2 * 1500);
    ASSERT_EQ(f.audio.written.size(), 1u);
    EXPECT_EQ(f.audio.written[0].size(), 2000u);
    EXPECT_EQ(snd().out_fill, 1000);
    EXPECT_EQ(snd().out_queued, 1);
    sound_submit(snd());
    ASSERT_EQ(f.audio.written.size(), 2u);
    EXPECT_EQ(f.audio.written[1].size(), 500u);
}

// Two characters at 300 samples each make 600, well short of a full buffer; it must go out at that
// length, without padding.
TEST_F(Playback, LastPartialBufferIsSubmittedAtItsLength) {
    ScriptedModem::piece_samples = 300;
    channel_append_tx_text(c(), u"ab\u00ae");
    channel_send(c());
    f.audio.play_out();
    ASSERT_FALSE(f.audio.written.empty());
    ASSERT_EQ(f.audio.written.size(), 1u);
    EXPECT_EQ(f.audio.written.back().size(), 600u);  // a and b; the marker ends it
}

struct VolumeCase {
    int volume;
    int16_t in;
    int16_t out;
};

class Volume : public ::testing::TestWithParam<VolumeCase> {};

// The result is read from the caller's own array, since sound_write_scaled() overwrites it.
TEST_P(Volume, ScalesSamplesInPlace) {
    StationFixture f;
    SndModem& snd = f.station.sound;
    sound_stop_capture(snd, true);
    sound_open_output(snd, false);
    snd.volume = GetParam().volume;
    int16_t sample[1] = {GetParam().in};
    sound_write_scaled(snd, sample, 1);
    EXPECT_EQ(sample[0], GetParam().out);
}

// The result is the sample times the volume divided by 65536, rounded down and not toward zero: -3
// at half volume is -1.5 and gives -2, while at volume 100 the values 24.997 and -24.997 give 24
// and -25.
INSTANTIATE_TEST_SUITE_P(SoundEngine, Volume,
                         ::testing::Values(VolumeCase{65536, 16382, 16382}, VolumeCase{65536, -32768, -32768},
                                           VolumeCase{32768, 16382, 8191}, VolumeCase{32768, -3, -2},
                                           VolumeCase{100, 16382, 24}, VolumeCase{100, -16382, -25}),
                         [](const auto& info) {
                             return "Volume" + std::to_string(info.param.volume) + "_Case" + std::to_string(info.index);
                         });

// The repeat is armed before sending, but its timer starts only after the audio has played out.
// When it fires, the 4 given at arming comes back, and both the arming and the timer are cleared,
// so it runs once.
TEST_F(Playback, AfterTransmissionCaptureRestartsWithEmptyHistoryAndRepeatTimerStarts) {
    // Set by hand, so the 0 seen after sending shows that the count was really reset.
    snd().history_count = 5;
    sound_arm_repeat(snd(), 3000, 4);
    channel_append_tx_text(c(), u"x\u00ae");
    channel_send(c());
    EXPECT_EQ(snd().history_count, 0);
    f.audio.play_out();
    EXPECT_TRUE(f.audio.input_running);
    EXPECT_TRUE(f.timer.running);
    EXPECT_EQ(f.timer.delay, 3000);
    EXPECT_EQ(station_on_timer(f.station), 4);
    EXPECT_FALSE(snd().repeat_armed);
    EXPECT_FALSE(f.timer.running);
}

TEST_F(Playback, OutputFailuresAreReportedAndEndTheTransmission) {
    f.audio.write_output_error = 5;
    // There is no end marker, so it is the failure and not the text that ends this transmission.
    channel_append_tx_text(c(), u"x");
    channel_send(c());
    f.audio.play_out();
    ASSERT_FALSE(f.notifier.notices.empty());
    EXPECT_EQ(f.notifier.notices[0].text, "Sound output - waveOutWrite\r\nError code: 5");
    EXPECT_EQ(c().state, kReceive);
    EXPECT_TRUE(f.audio.input_running);
}

TEST_F(Playback, PrepareFailureIsReported) {
    f.audio.prepare_output_error = 6;
    channel_send(c());
    f.audio.play_out();
    ASSERT_FALSE(f.notifier.notices.empty());
    EXPECT_EQ(f.notifier.notices[0].text, "Sound output - waveOutPrepareHeader\r\nError code: 6");
    EXPECT_EQ(c().state, kReceive);
}

TEST_F(Playback, MissingOutputDeviceIsReported) {
    f.audio.output_present = false;
    // The failure shows within this call; unlike the two tests above, no output has to be played
    // out first.
    channel_send(c());
    ASSERT_EQ(f.notifier.notices.size(), 1u);
    EXPECT_EQ(f.notifier.notices[0].text, "No sound output device");
    EXPECT_EQ(c().state, kReceive);
}

// Does without the Playback fixture, so the volume stays at its default and the real tone is
// generated.
TEST(Tune, CarrierAtTransmitFrequencyWithPeakHalvedByDefaultVolume) {
    StationFixture f;
    Channel& c = f.current();
    c.tx_freq = 1000 * 16;
    channel_tune(c);
    f.audio.deliver_all();
    // Each finished buffer is replaced by a new one; eight of them at 2000 samples give the 16000
    // required below.
    for (int i = 0; i < 8; ++i) {
        f.audio.finish_output_buffer();
        f.audio.deliver_all();
    }
    channel_tx_stop(c);
    f.audio.play_out();
    EXPECT_EQ(c.state, kReceive);
    std::vector<int16_t> all;
    for (const auto& b : f.audio.written) all.insert(all.end(), b.begin(), b.end());
    ASSERT_GE(all.size(), 16000u);
    const int peak = *std::max_element(all.begin(), all.end());
    EXPECT_NEAR(peak, 4095, 3);
    int crossings = 0;
    // Counts sign changes over 8000 samples, one second of audio, which skips the end of the tone.
    for (std::size_t i = 1; i < 8000; ++i) crossings += (all[i - 1] < 0) != (all[i] < 0);
    EXPECT_NEAR(crossings, 2000, 2);  // two per cycle of 1000 Hz
}

}  // namespace
}  // namespace vantorelle
