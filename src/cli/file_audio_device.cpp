/*
 * Plays the part of a sound card without a clock or a thread: nothing moves until step() is
 * called. Recorded samples go from a SampleSource into ahead_, then through take_input into the
 * buffers the listener has lent; played samples wait in queued_output_ until step() moves them to
 * played_. Each action queues an event in events_ instead of calling the listener directly, and a
 * later step() or drain delivers it.
 */
#include "cli/file_audio_device.h"

#include <algorithm>

namespace vantorelle {

namespace {

constexpr std::size_t kAhead = 4096;  // samples read from a source at a time

class VectorSource : public SampleSource {
  public:
    explicit VectorSource(std::vector<int16_t> samples) : samples_(std::move(samples)) {}
    std::size_t read(int16_t* out, std::size_t max) override {
        // pos_ never passes the size, so the subtraction cannot wrap, and at the end this gives 0.
        const std::size_t n = std::min(max, samples_.size() - pos_);
        std::copy_n(samples_.data() + pos_, n, out);
        pos_ += n;
        return n;
    }

  private:
    std::vector<int16_t> samples_;
    std::size_t pos_ = 0;
};

}  // namespace

// source_ can point into owned_source_ because the header declares owned_source_ first, so it is
// built first.
FileAudioDevice::FileAudioDevice(std::vector<int16_t> input, int padding)
    : owned_source_(std::make_unique<VectorSource>(std::move(input))), source_(owned_source_.get()) {
    start_source(padding);
}

FileAudioDevice::FileAudioDevice(SampleSource& source, int padding) : source_(&source) {
    start_source(padding);
}

void FileAudioDevice::start_source(int padding) {
    ahead_.reserve(kAhead);
    // An empty recording gets no padding either: capture has nothing to deliver.
    if (!fill_ahead()) return;
    lead_left_ = tail_left_ = static_cast<std::size_t>(std::max(0, padding));
}

FileAudioDevice::~FileAudioDevice() = default;

bool FileAudioDevice::fill_ahead() {
    if (ahead_pos_ < ahead_.size()) return true;
    if (source_done_) return false;
    ahead_.resize(kAhead);
    const std::size_t n = source_->read(ahead_.data(), kAhead);
    ahead_.resize(n);
    ahead_pos_ = 0;
    // A short read marks the end and the source is not read again. A recording of 5000 samples
    // arrives as 4096 and then 904; one of exactly 4096 needs a second read, which returns 0.
    if (n < kAhead) source_done_ = true;
    return n > 0;
}

bool FileAudioDevice::input_exhausted() { return lead_left_ == 0 && tail_left_ == 0 && !fill_ahead(); }

// Joins leading silence, recording and trailing silence without gaps. With padding 100, a
// recording of 300 and max 1000, it writes 100 zeros, 300 samples and 100 zeros, and returns 500.
std::size_t FileAudioDevice::take_input(int16_t* out, std::size_t max) {
    std::size_t done = 0;
    const std::size_t lead = std::min(max, lead_left_);
    std::fill_n(out, lead, int16_t{0});
    lead_left_ -= lead;
    done += lead;
    while (done < max && fill_ahead()) {
        const std::size_t n = std::min(max - done, ahead_.size() - ahead_pos_);
        std::copy_n(ahead_.data() + ahead_pos_, n, out + done);
        ahead_pos_ += n;
        done += n;
    }
    // There is room left here only once the recording has run out, so trailing silence cannot
    // start early.
    const std::size_t tail = std::min(max - done, tail_left_);
    std::fill_n(out + done, tail, int16_t{0});
    tail_left_ -= tail;
    return done + tail;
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
    // Copies the samples, so the caller's buffer is not needed after the return.
    queued_output_.emplace_back(samples, samples + count);
    return 0;
}

void FileAudioDevice::reset_output() {
    // Discarded buffers never reach played_, but each still gets its OutputDone event.
    for (std::size_t i = 0; i < queued_output_.size(); ++i) events_.push(AudioEvent::OutputDone);
    queued_output_.clear();
}

void FileAudioDevice::close_output() { events_.push(AudioEvent::OutputClose); }

bool FileAudioDevice::capture_next_block() {
    if (!input_running_ || input_buffers_.empty() || input_exhausted()) return false;
    InputBuffer buffer = input_buffers_.front();
    input_buffers_.pop_front();
    const std::size_t count = static_cast<std::size_t>(std::max(buffer.count, 0));
    const std::size_t n = take_input(buffer.samples, count);
    // The last block is filled up with silence, so the listener gets a whole buffer.
    std::fill(buffer.samples + n, buffer.samples + count, int16_t{0});
    events_.push(AudioEvent::InputData);
    return true;
}

std::size_t FileAudioDevice::written_samples() const {
    std::size_t n = played_.size();
    for (const auto& buffer : queued_output_) n += buffer.size();
    return n;
}

bool FileAudioDevice::step() {
    // Events go first, so output that the listener queues in response is played before more input
    // is captured.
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
