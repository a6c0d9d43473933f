// A scripted sound card: tests feed capture blocks, finish playback buffers one at a time, make any
// operation fail with an error code, and read back what was played.
#pragma once

#include <deque>
#include <vector>

#include "platform/audio_device.h"
#include "platform/audio_event_queue.h"

namespace vantorelle {

class FakeAudioDevice : public AudioDevice {
public:
    void set_listener(AudioListener* listener) override { events.set_listener(listener); }

    bool has_input() override { return input_present; }
    int open_input() override;
    void add_input_buffer(int16_t* samples, int count) override;
    int start_input() override;
    void stop_input() override { input_running = false; }
    void reset_input() override { input_buffers.clear(); }
    void close_input() override;

    bool has_output() override { return output_present; }
    int open_output() override;
    int prepare_output(const int16_t* samples, int count) override;
    int write_output(const int16_t* samples, int count) override;
    void reset_output() override;
    void close_output() override;

    void drain(AudioDirection direction) override { events.drain(direction); }

    // Fills the oldest buffer the engine handed over and posts InputData; false when it has none.
    bool feed_block(const int16_t* samples, int count);
    // Posts OutputDone for the oldest playing buffer; false when nothing is playing.
    bool finish_output_buffer();
    // The card vanishes (it is no longer present and posts DeviceLost) / comes back (DeviceBack).
    void vanish();
    void come_back();
    // Delivers every pending event, including those their handlers post.
    void deliver_all();
    // Lets the output play out: finishes buffers and delivers events until nothing is playing.
    void play_out();

    AudioEventQueue events;
    bool input_present = true;
    bool output_present = true;
    int open_input_error = 0;
    int start_input_error = 0;
    int open_output_error = 0;
    int prepare_output_error = 0;
    int write_output_error = 0;

    bool input_is_open = false;
    bool input_running = false;
    bool output_is_open = false;
    std::deque<int16_t*> input_buffers;   // handed over, not yet filled
    int input_buffers_added = 0;          // over the device's life
    std::deque<int> playing;              // sizes of the buffers written and not yet done
    std::vector<std::vector<int16_t>> written;  // every buffer written, in order
    int input_opens = 0;
    int output_opens = 0;
};

}  // namespace vantorelle
