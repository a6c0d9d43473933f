/*
 * Simulates a sound card in memory: device calls change plain flags and queues and post events,
 * and the test pumps those events to the listener. Captured samples go from feed_block into
 * buffers lent through add_input_buffer; playback goes from write_output into a queue that is
 * finished oldest first.
 */
#include "fakes/fake_audio_device.h"

#include <algorithm>

namespace vantorelle {

int FakeAudioDevice::open_input() {
    // A scripted error returns before anything changes, so a failed open posts no InputOpen and is
    // not counted.
    if (open_input_error) return open_input_error;
    input_is_open = true;
    ++input_opens;
    events.push(AudioEvent::InputOpen);
    return 0;
}

void FakeAudioDevice::add_input_buffer(int16_t* samples, int /*count*/) {
    // Just the pointer is kept, so the memory must stay valid until feed_block fills it or the
    // list is cleared.
    input_buffers.push_back(samples);
    ++input_buffers_added;
}

int FakeAudioDevice::start_input() {
    if (start_input_error) return start_input_error;
    input_running = true;
    return 0;
}

void FakeAudioDevice::close_input() {
    input_is_open = false;
    input_running = false;
    input_buffers.clear();
    events.push(AudioEvent::InputClose);
}

int FakeAudioDevice::open_output() {
    if (open_output_error) return open_output_error;
    output_is_open = true;
    ++output_opens;
    events.push(AudioEvent::OutputOpen);
    return 0;
}

int FakeAudioDevice::prepare_output(const int16_t*, int) { return prepare_output_error; }

int FakeAudioDevice::write_output(const int16_t* samples, int count) {
    if (write_output_error) return write_output_error;
    // The samples are copied so that they stay readable after the caller reuses its buffer.
    written.emplace_back(samples, samples + count);
    playing.push_back(count);
    return 0;
}

void FakeAudioDevice::reset_output() {
    while (!playing.empty()) {
        playing.pop_front();
        events.push(AudioEvent::OutputDone);
    }
}

void FakeAudioDevice::close_output() {
    output_is_open = false;
    events.push(AudioEvent::OutputClose);
}

bool FakeAudioDevice::feed_block(const int16_t* samples, int count) {
    if (!input_running || input_buffers.empty()) return false;
    int16_t* buffer = input_buffers.front();
    input_buffers.pop_front();
    std::copy(samples, samples + count, buffer);
    events.push(AudioEvent::InputData);
    return true;
}

bool FakeAudioDevice::finish_output_buffer() {
    if (playing.empty()) return false;
    playing.pop_front();
    events.push(AudioEvent::OutputDone);
    return true;
}

void FakeAudioDevice::vanish() {
    // The open flags and waiting buffers are left alone, and come_back does not restart the input,
    // so recovery takes a new start_input.
    input_present = output_present = false;
    input_running = false;
    events.push(AudioEvent::DeviceLost);
}

void FakeAudioDevice::come_back() {
    input_present = output_present = true;
    events.push(AudioEvent::DeviceBack);
}

void FakeAudioDevice::deliver_all() {
    while (events.deliver_next()) {
    }
}

void FakeAudioDevice::play_out() {
    // Handlers may write more output, so events are delivered before the first check and after
    // each finished buffer; a handler that refills forever would keep this loop running.
    deliver_all();
    while (finish_output_buffer()) deliver_all();
}

}  // namespace vantorelle
