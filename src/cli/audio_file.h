// Audio files for the command-line host: any regular file libsndfile reads, converted to 8000 Hz mono
// 16-bit (mixed down and resampled when needed); and 8000 Hz mono 16-bit WAV output that is never left
// partial.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorelle {

// The longest recording read, and the longest transmission the command-line tool writes: 4 hours.
constexpr int kAudioFileMaxSeconds = 4 * 3600;
constexpr std::size_t kAudioFileMaxSamples = std::size_t{kAudioFileMaxSeconds} * 8000;  // at 8000 Hz

// The file's audio at 8000 Hz mono, or nothing with a one-line reason in `error`. Only a regular file
// is opened (a FIFO or a device would block or never end); samples that are not numbers read as
// silence.
std::optional<std::vector<int16_t>> read_audio_file(const std::string& path, std::string& error);

// Writes an 8000 Hz mono 16-bit WAV through a temporary file (see output_file.h); false with a one-line
// reason in `error`, and then the path is as it was before.
bool write_wav_file(const std::string& path, const std::vector<int16_t>& samples, std::string& error);

}  // namespace vantorelle
