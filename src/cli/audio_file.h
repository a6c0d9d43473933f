// Audio files for the command-line host: any regular file libsndfile reads, converted to 8000 Hz mono
// 16-bit (mixed down and resampled when needed); and 8000 Hz mono 16-bit WAV output that is never left
// partial.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorelle {

// The longest recording read, and the longest transmission the command-line tool writes: 4 hours.
constexpr int kAudioFileMaxSeconds = 4 * 3600;
constexpr std::size_t kAudioFileMaxSamples = std::size_t{kAudioFileMaxSeconds} * 8000;  // at 8000 Hz

// A recording read a piece at a time, so memory does not grow with its length: libsndfile reads a chunk,
// its channels are mixed, libsamplerate's streaming converter takes it to 8000 Hz and the samples are
// handed out as asked for. The same pieces go through the converter whatever the caller asks for, so
// the samples are those of a whole-file read.
class AudioFileReader {
  public:
    AudioFileReader();
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // Opens and checks the file; false with a one-line reason in `error`. Only a regular file is opened
    // (a FIFO or a device would block or never end).
    bool open(const std::string& path, std::string& error);
    // Fills `out` with up to `max` samples, fewer only at the end; 0 once the recording is over. -1 when
    // the file turns out truncated, damaged or too long, with the reason in `error` (the samples given
    // before are then not to be trusted as the whole recording).
    std::ptrdiff_t read(int16_t* out, std::size_t max, std::string& error);
    // The recording's rate as stored, and its length in frames at that rate, as the header says.
    int file_rate() const;
    int64_t file_frames() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The file's audio at 8000 Hz mono, or nothing with a one-line reason in `error`; samples that are not
// numbers read as silence.
std::optional<std::vector<int16_t>> read_audio_file(const std::string& path, std::string& error);

// Writes an 8000 Hz mono 16-bit WAV through a temporary file (see output_file.h); false with a one-line
// reason in `error`, and then the path is as it was before.
bool write_wav_file(const std::string& path, const std::vector<int16_t>& samples, std::string& error);

}  // namespace vantorelle
