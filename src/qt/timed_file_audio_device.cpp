/*
 * Imitates a sound card with two timers on the Qt event loop. Once input is open, buffers are
 * added and capture has started, each capture tick fills the oldest buffer from the recording and
 * reports it. On the output side write_output() works out when each block would finish playing,
 * and the second timer reports the blocks whose time has come. Events of both sides go through
 * post().
 */
#include "qt/timed_file_audio_device.h"

#include <algorithm>
#include <cstdio>

#include "cli/audio_file.h"

namespace vantorelle {
namespace {

constexpr int kBlockMs = 250;  // 2000 samples at 8000 Hz

}  // namespace

TimedFileAudioDevice::TimedFileAudioDevice(std::optional<std::vector<int16_t>> recording, bool loop,
                                           std::string output_path)
    : recording_(std::move(recording)), loop_(loop), output_path_(std::move(output_path)) {
    clock_.start();
    capture_timer_.setInterval(kBlockMs);
    capture_timer_.setTimerType(Qt::PreciseTimer);
    connect(&capture_timer_, &QTimer::timeout, this, [this] { capture_block(); });
    output_timer_.setInterval(10);
    connect(&output_timer_, &QTimer::timeout, this, [this] { finish_due_output(); });
}

void TimedFileAudioDevice::post(AudioEvent event) {
    events_.push(event);
    // One queued call is made for each event pushed, so this delivery runs from the event loop,
    // after the method that posted has returned.
    QMetaObject::invokeMethod(
        this, [this] { events_.deliver_next(); }, Qt::QueuedConnection);
}

int TimedFileAudioDevice::open_input() {
    if (!recording_) return 2;
    post(AudioEvent::InputOpen);
    return 0;
}

int TimedFileAudioDevice::start_input() {
    capture_timer_.start();
    return 0;
}

void TimedFileAudioDevice::close_input() {
    capture_timer_.stop();
    input_buffers_.clear();
    post(AudioEvent::InputClose);
}

void TimedFileAudioDevice::capture_block() {
    // A tick without a waiting buffer is skipped and the recording does not advance, so no samples
    // are lost.
    if (input_buffers_.empty() || !recording_) return;
    const InputBuffer buffer = input_buffers_.front();
    input_buffers_.pop_front();
    const std::vector<int16_t>& rec = *recording_;
    for (int i = 0; i < buffer.count; ++i) {
        if (input_pos_ >= rec.size() && loop_ && !rec.empty()) input_pos_ = 0;
        buffer.samples[i] = input_pos_ < rec.size() ? rec[input_pos_++] : 0;
    }
    post(AudioEvent::InputData);
}

int TimedFileAudioDevice::open_output() {
    queued_.clear();
    output_free_at_ms_ = clock_.elapsed();
    output_timer_.start();
    post(AudioEvent::OutputOpen);
    return 0;
}

int TimedFileAudioDevice::write_output(const int16_t* samples, int count) {
    played_.insert(played_.end(), samples, samples + count);
    // At 8000 Hz eight samples last a millisecond. Two blocks of 2000 written at 1000 ms on an
    // idle output end at 1250 and 1500, because the second starts where the first ends.
    output_free_at_ms_ = std::max(output_free_at_ms_, clock_.elapsed()) + count / 8;
    queued_.push_back({output_free_at_ms_, count});
    return 0;
}

void TimedFileAudioDevice::finish_due_output() {
    const qint64 now = clock_.elapsed();
    // End times never decrease along the queue, so checking the front is enough.
    while (!queued_.empty() && queued_.front().done_at_ms <= now) {
        queued_.pop_front();
        post(AudioEvent::OutputDone);
    }
}

void TimedFileAudioDevice::reset_output() {
    // What had not played yet never reached the air.
    while (!queued_.empty()) {
        // Working from the newest block back matches the tail of played_. A block that is partly
        // played is removed whole.
        const std::size_t count = static_cast<std::size_t>(queued_.back().count);
        played_.resize(played_.size() - std::min(count, played_.size()));
        queued_.pop_back();
        post(AudioEvent::OutputDone);
    }
    output_free_at_ms_ = clock_.elapsed();
}

void TimedFileAudioDevice::close_output() {
    output_timer_.stop();
    // Blocks still queued get no OutputDone here; reset_output() is what reports them.
    queued_.clear();
    post(AudioEvent::OutputClose);
    if (output_path_.empty()) return;
    std::string error;
    // played_ is not cleared on opening, so the file holds the output of earlier openings as well.
    if (!write_wav_file(output_path_, played_, error)) std::fprintf(stderr, "%s\n", error.c_str());
}

}  // namespace vantorelle
