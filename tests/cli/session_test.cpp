// The station on files: a transmission is stopped at the length the caller allows.
#include "cli/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "cli/file_audio_device.h"

namespace vantorelle {
namespace {

TEST(Session, EncodeStopsAtItsLongestLength) {
    ChannelSetup setup;
    setup.mode = kModeBpsk31;
    const std::u16string text(200, u'e');  // about 25 s of BPSK31
    SessionResult full;
    const auto whole = session_encode(setup, text, std::nullopt, full);
    ASSERT_FALSE(full.cut);

    const std::size_t limit = whole.size() / 4;
    SessionResult result;
    const auto samples = session_encode(setup, text, std::nullopt, result, limit);
    EXPECT_TRUE(result.cut);
    // Stopped within a second of the limit, what was queued then dropped; the start is the same signal.
    EXPECT_NEAR(static_cast<double>(samples.size()), static_cast<double>(limit), 8000);
    ASSERT_LT(samples.size(), whole.size());
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), whole.begin()));

    SessionResult roomy;
    EXPECT_EQ(session_encode(setup, text, std::nullopt, roomy, whole.size()), whole);
    EXPECT_FALSE(roomy.cut);
}

// Capture's view of a recording: what the device fills into the 2000-sample buffers, block by block.
struct CaptureLog : AudioListener {
    FileAudioDevice* device = nullptr;
    std::vector<int16_t> buffer = std::vector<int16_t>(2000, -1);
    std::vector<int16_t> captured;
    void on_audio_event(AudioEvent e) override {
        if (e != AudioEvent::InputData) return;
        captured.insert(captured.end(), buffer.begin(), buffer.end());
        std::fill(buffer.begin(), buffer.end(), int16_t{-1});
        device->add_input_buffer(buffer.data(), static_cast<int>(buffer.size()));
    }
};

std::vector<int16_t> capture_all(FileAudioDevice& device) {
    CaptureLog log;
    log.device = &device;
    device.set_listener(&log);
    device.open_input();
    device.add_input_buffer(log.buffer.data(), static_cast<int>(log.buffer.size()));
    device.start_input();
    while (device.step()) {
    }
    return log.captured;
}

// The recording comes out between its silences, in whole blocks, around every size the device reads
// ahead or captures in; an empty recording captures nothing at all.
TEST(Session, CaptureDeliversTheRecordingBetweenItsPadding) {
    for (std::size_t length : {0u, 1u, 1999u, 2000u, 2001u, 4095u, 4096u, 4097u, 8192u, 10001u}) {
        SCOPED_TRACE(length);
        std::vector<int16_t> recording(length);
        std::iota(recording.begin(), recording.end(), int16_t{1});
        const int padding = 2500;
        std::vector<int16_t> expected;
        if (length > 0) {
            expected.assign(padding, 0);
            expected.insert(expected.end(), recording.begin(), recording.end());
            expected.resize(expected.size() + padding, 0);
            expected.resize((expected.size() + 1999) / 2000 * 2000, 0);
        }
        FileAudioDevice whole(recording, padding);
        EXPECT_EQ(capture_all(whole), expected);

        struct Pieces : SampleSource {
            const std::vector<int16_t>* samples = nullptr;
            std::size_t pos = 0;
            std::size_t read(int16_t* out, std::size_t max) override {
                const std::size_t n = std::min(max, samples->size() - pos);
                std::copy_n(samples->data() + pos, n, out);
                pos += n;
                return n;
            }
        } pieces;
        pieces.samples = &recording;
        FileAudioDevice streamed(pieces, padding);
        EXPECT_EQ(capture_all(streamed), expected);
    }
}

}  // namespace
}  // namespace vantorelle
