// The sound card as the sound engine sees it: 8000 Hz, mono, 16-bit capture and playback with
// queued buffers. Completions are events delivered later on the main loop, in order, never from
// inside a call; drain() delivers the pending events of one direction before it returns.
// A card that vanishes (radio switched off, cable pulled) posts DeviceLost once; while it is gone
// the device refuses to open, and it posts DeviceBack once the same card can be opened again.
#pragma once

#include <cstdint>

namespace vantorelle {

// Numbered like the notifications the engine was first written for.
enum class AudioEvent : int {
    OutputOpen = 955,
    OutputClose = 956,
    OutputDone = 957,
    InputOpen = 958,
    InputClose = 959,
    InputData = 960,
    DeviceLost = 961,
    DeviceBack = 962,
};

// Device events belong to neither stream: no drain() delivers them out of their turn.
enum class AudioDirection { Input, Output, Device };

inline AudioDirection audio_event_direction(AudioEvent e) {
    if (e == AudioEvent::DeviceLost || e == AudioEvent::DeviceBack) return AudioDirection::Device;
    return static_cast<int>(e) >= static_cast<int>(AudioEvent::InputOpen) ? AudioDirection::Input
                                                                          : AudioDirection::Output;
}

class AudioListener {
public:
    virtual ~AudioListener() = default;
    virtual void on_audio_event(AudioEvent event) = 0;
};

// Every operation returning int gives 0 on success or the device's error code.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual void set_listener(AudioListener* listener) = 0;

    virtual bool has_input() = 0;
    virtual int open_input() = 0;  // posts InputOpen
    // Hands a buffer to the device; it is filled in the order given and reported by InputData.
    virtual void add_input_buffer(int16_t* samples, int count) = 0;
    virtual int start_input() = 0;
    virtual void stop_input() = 0;
    virtual void reset_input() = 0;  // forgets the buffers not yet filled
    virtual void close_input() = 0;  // posts InputClose

    virtual bool has_output() = 0;
    virtual int open_output() = 0;  // posts OutputOpen
    virtual int prepare_output(const int16_t* samples, int count) = 0;
    // Queues a buffer for playing; the device copies it and posts OutputDone when it has played.
    virtual int write_output(const int16_t* samples, int count) = 0;
    virtual void reset_output() = 0;  // posts OutputDone for every queued buffer at once
    virtual void close_output() = 0;  // posts OutputClose

    virtual void drain(AudioDirection direction) = 0;
};

}  // namespace vantorelle
