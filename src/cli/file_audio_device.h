// A sound card made of files for the command-line host: capture delivers a recording (already at
// 8000 Hz mono) in 2000-sample blocks, playback collects what was played. There is no clock: the run
// loop advances the device one step at a time, finishing playback before delivering more capture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/audio_device.h"
#include "platform/audio_event_queue.h"

namespace vantorelle {

// Where capture's samples come from, a piece at a time, so a recording need not be held whole.
class SampleSource {
  public:
    virtual ~SampleSource() = default;
    // Fills up to `max` samples, fewer only at the end of the recording (0 after it).
    virtual std::size_t read(int16_t* out, std::size_t max) = 0;
};

class FileAudioDevice : public AudioDevice {
public:
    // `padding` samples of silence come before and after the recording, as if the receiver had been
    // listening before it started and went on after it ended: the last symbols clear the filters, and
    // the receivers start from quiet input rather than from the first sample of a signal. An empty
    // recording is not padded: capture then delivers nothing.
    explicit FileAudioDevice(std::vector<int16_t> input = {}, int padding = 0);
    // The recording read from `source` as capture needs it; the source outlives the device.
    FileAudioDevice(SampleSource& source, int padding);
    ~FileAudioDevice() override;

    void set_listener(AudioListener* listener) override { events_.set_listener(listener); }

    bool has_input() override { return true; }
    int open_input() override;
    void add_input_buffer(int16_t* samples, int count) override { input_buffers_.push_back({samples, count}); }
    int start_input() override;
    void stop_input() override { input_running_ = false; }
    void reset_input() override { input_buffers_.clear(); }
    void close_input() override;

    bool has_output() override { return true; }
    int open_output() override;
    int prepare_output(const int16_t*, int) override { return 0; }
    int write_output(const int16_t* samples, int count) override;
    void reset_output() override;
    void close_output() override;

    void drain(AudioDirection direction) override { events_.drain(direction); }

    // Delivers one pending event, or lets the device do its next piece of work (play the oldest queued
    // buffer, else capture the next block). False when there is nothing left to do.
    bool step();
    bool input_exhausted();
    const std::vector<int16_t>& played() const { return played_; }
    std::size_t played_samples() const { return played_.size(); }
    // Played and still queued.
    std::size_t written_samples() const;

private:
    struct InputBuffer {
        int16_t* samples;
        int count;
    };
    bool capture_next_block();
    void start_source(int padding);
    // Refills `ahead_` from the source when it has been used up; false at the end of the recording.
    bool fill_ahead();
    std::size_t take_input(int16_t* out, std::size_t max);

    AudioEventQueue events_;
    std::unique_ptr<SampleSource> owned_source_;  // a recording given whole
    SampleSource* source_ = nullptr;
    std::vector<int16_t> ahead_;  // read from the source, not captured yet
    std::size_t ahead_pos_ = 0;
    bool source_done_ = false;
    std::size_t lead_left_ = 0;  // silence still to come before and after the recording
    std::size_t tail_left_ = 0;
    bool input_running_ = false;
    std::deque<InputBuffer> input_buffers_;
    std::deque<std::vector<int16_t>> queued_output_;
    std::vector<int16_t> played_;
};

}  // namespace vantorelle
