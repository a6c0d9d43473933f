// A sound card made of files for the command-line host: capture delivers a recording (already at
// 8000 Hz mono) in 2000-sample blocks, playback collects what was played. There is no clock: the run
// loop advances the device one step at a time, finishing playback before delivering more capture.
#pragma once

#include <deque>
#include <vector>

#include "platform/audio_device.h"
#include "platform/audio_event_queue.h"

namespace vantorelle {

class FileAudioDevice : public AudioDevice {
public:
    // `padding` samples of silence come before and after the recording, as if the receiver had been
    // listening before it started and went on after it ended: the last symbols clear the filters, and
    // the receivers start from quiet input rather than from the first sample of a signal.
    explicit FileAudioDevice(std::vector<int16_t> input = {}, int padding = 0);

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
    bool input_exhausted() const { return input_pos_ >= input_.size(); }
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

    AudioEventQueue events_;
    std::vector<int16_t> input_;
    std::size_t input_pos_ = 0;
    bool input_running_ = false;
    std::deque<InputBuffer> input_buffers_;
    std::deque<std::vector<int16_t>> queued_output_;
    std::vector<int16_t> played_;
};

}  // namespace vantorelle
