// A sound card made of files for the desktop program: capture plays a recording (8000 Hz mono) at
// real speed in 2000-sample blocks, from the start again with `loop`, silence after its end
// otherwise; playback takes as long as the audio lasts and is collected into a WAV file, written
// each time the output closes. Without a recording there is no input device.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_device.h"
#include "platform/audio_event_queue.h"

namespace vantorelle {

class TimedFileAudioDevice : public QObject, public AudioDevice {
  public:
    TimedFileAudioDevice(std::optional<std::vector<int16_t>> recording, bool loop, std::string output_path);

    void set_listener(AudioListener* listener) override { events_.set_listener(listener); }

    bool has_input() override { return recording_.has_value(); }
    int open_input() override;
    void add_input_buffer(int16_t* samples, int count) override {
        input_buffers_.push_back({samples, count});
    }
    int start_input() override;
    void stop_input() override { capture_timer_.stop(); }
    void reset_input() override { input_buffers_.clear(); }
    void close_input() override;

    bool has_output() override { return true; }
    int open_output() override;
    int prepare_output(const int16_t*, int) override { return 0; }
    int write_output(const int16_t* samples, int count) override;
    void reset_output() override;
    void close_output() override;

    void drain(AudioDirection direction) override { events_.drain(direction); }

    const std::vector<int16_t>& played() const { return played_; }

  private:
    struct InputBuffer {
        int16_t* samples;
        int count;
    };
    void post(AudioEvent event);
    void capture_block();
    void finish_due_output();

    AudioEventQueue events_;
    std::optional<std::vector<int16_t>> recording_;
    bool loop_;
    std::string output_path_;
    std::size_t input_pos_ = 0;
    std::deque<InputBuffer> input_buffers_;
    QTimer capture_timer_;

    std::vector<int16_t> played_;
    struct Queued {
        qint64 done_at_ms;  // on `clock_`
        int count;
    };
    std::deque<Queued> queued_;
    qint64 output_free_at_ms_ = 0;
    QElapsedTimer clock_;
    QTimer output_timer_;
};

}  // namespace vantorelle
