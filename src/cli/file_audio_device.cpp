#include "cli/file_audio_device.h"

#include <algorithm>

namespace vantorelle {

FileAudioDevice::FileAudioDevice(std::vector<int16_t> input, int padding) {
    if (input.empty()) return;
    const auto pad = static_cast<std::size_t>(std::max(0, padding));
    input_.assign(pad, 0);
    input_.insert(input_.end(), input.begin(), input.end());
    input_.resize(input_.size() + pad, 0);
}

int FileAudioDevice::open_input() {
    events_.push(AudioEvent::InputOpen);
    return 0;
}

int FileAudioDevice::start_input() {
    input_running_ = true;
    return 0;
}

void FileAudioDevice::close_input() {
    input_running_ = false;
    input_buffers_.clear();
    events_.push(AudioEvent::InputClose);
}

int FileAudioDevice::open_output() {
    events_.push(AudioEvent::OutputOpen);
    return 0;
}

int FileAudioDevice::write_output(const int16_t* samples, int count) {
    queued_output_.emplace_back(samples, samples + count);
    return 0;
}

void FileAudioDevice::reset_output() {
    for (std::size_t i = 0; i < queued_output_.size(); ++i) events_.push(AudioEvent::OutputDone);
    queued_output_.clear();
}

void FileAudioDevice::close_output() { events_.push(AudioEvent::OutputClose); }

bool FileAudioDevice::capture_next_block() {
    if (!input_running_ || input_buffers_.empty() || input_exhausted()) return false;
    InputBuffer buffer = input_buffers_.front();
    input_buffers_.pop_front();
    const std::size_t n = std::min(static_cast<std::size_t>(buffer.count), input_.size() - input_pos_);
    std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(input_pos_), n, buffer.samples);
    std::fill(buffer.samples + n, buffer.samples + buffer.count, int16_t{0});
    input_pos_ += n;
    events_.push(AudioEvent::InputData);
    return true;
}

std::size_t FileAudioDevice::written_samples() const {
    std::size_t n = played_.size();
    for (const auto& buffer : queued_output_) n += buffer.size();
    return n;
}

bool FileAudioDevice::step() {
    if (events_.deliver_next()) return true;
    if (!queued_output_.empty()) {
        played_.insert(played_.end(), queued_output_.front().begin(), queued_output_.front().end());
        queued_output_.pop_front();
        events_.push(AudioEvent::OutputDone);
        return true;
    }
    return capture_next_block();
}

}  // namespace vantorelle
