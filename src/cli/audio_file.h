// Audio files for the command-line host: any file libsndfile reads, converted to 8000 Hz mono 16-bit
// (mixed down and resampled when needed); and 8000 Hz mono 16-bit WAV output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorelle {

// The file's audio at 8000 Hz mono, or nothing with a one-line reason in `error`.
std::optional<std::vector<int16_t>> read_audio_file(const std::string& path, std::string& error);

// Writes an 8000 Hz mono 16-bit WAV; false with a one-line reason in `error`.
bool write_wav_file(const std::string& path, const std::vector<int16_t>& samples, std::string& error);

}  // namespace vantorelle
