#include "cli/audio_file.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vantorelle {
namespace {

constexpr int kRate = 8000;
constexpr sf_count_t kMaxFrames = sf_count_t{1} << 31;
constexpr sf_count_t kReadSamples = 65536;  // per read: memory follows the data, not the header's claim
// Rates a recording can have; a few bytes at 1 Hz would otherwise resample to hours of audio.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;

struct SndFileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndFilePtr = std::unique_ptr<SNDFILE, SndFileCloser>;

std::vector<float> mix_to_mono(const std::vector<float>& interleaved, int channels) {
    if (channels == 1) return interleaved;
    std::vector<float> mono(interleaved.size() / static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < mono.size(); ++i) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) sum += interleaved[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
        mono[i] = sum / static_cast<float>(channels);
    }
    return mono;
}

std::optional<std::vector<float>> resample(const std::vector<float>& in, int rate, std::string& error) {
    if (rate == kRate) return in;
    const double ratio = static_cast<double>(kRate) / rate;
    std::vector<float> out(static_cast<std::size_t>(std::ceil(static_cast<double>(in.size()) * ratio)) + 16);
    SRC_DATA data{};
    data.data_in = in.data();
    data.input_frames = static_cast<long>(in.size());
    data.data_out = out.data();
    data.output_frames = static_cast<long>(out.size());
    data.src_ratio = ratio;
    if (int rc = src_simple(&data, SRC_SINC_BEST_QUALITY, 1)) {
        error = std::string("cannot resample: ") + src_strerror(rc);
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(data.output_frames_gen));
    return out;
}

// A RIFF data chunk that announces more bytes than the file holds: the file was cut short. Streams
// written without knowing their length (a size of 0 or all ones) are not taken as truncated.
bool data_chunk_truncated(SNDFILE* file) {
    char log[8192] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    const char* line = std::strstr(log, "\ndata : ");
    if (!line) return false;
    unsigned long declared = 0, actual = 0;
    if (std::sscanf(line, "\ndata : %lu (should be %lu)", &declared, &actual) != 2) return false;
    return declared != 0 && declared < 0x7FFFF000UL && actual < declared;
}

int16_t to_pcm16(float x) {
    if (std::isnan(x)) return 0;  // a damaged float file: silence, not an undefined conversion
    const float scaled = std::round(x * 32768.0f);  // libsndfile normalises 16-bit audio by 32768
    return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

}  // namespace

std::optional<std::vector<int16_t>> read_audio_file(const std::string& path, std::string& error) {
    SF_INFO info{};
    SndFilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        error = path + ": " + sf_strerror(nullptr);
        return std::nullopt;
    }
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 0 || info.frames > kMaxFrames) {
        error = path + ": not a usable audio stream";
        return std::nullopt;
    }
    if (info.samplerate < kMinRate || info.samplerate > kMaxRate) {
        error = path + ": sample rate of " + std::to_string(info.samplerate) + " Hz not supported";
        return std::nullopt;
    }
    if (data_chunk_truncated(file.get())) {
        error = path + ": truncated audio file";
        return std::nullopt;
    }
    std::vector<float> interleaved;
    const sf_count_t chunk_frames = std::max<sf_count_t>(1, kReadSamples / info.channels);
    std::vector<float> chunk(static_cast<std::size_t>(chunk_frames) * static_cast<std::size_t>(info.channels));
    sf_count_t got = 0;
    while (got < info.frames) {
        const sf_count_t n = sf_readf_float(file.get(), chunk.data(), std::min(chunk_frames, info.frames - got));
        if (n <= 0) break;
        interleaved.insert(interleaved.end(), chunk.begin(), chunk.begin() + n * info.channels);
        got += n;
    }
    if (got != info.frames || sf_error(file.get()) != SF_ERR_NO_ERROR) {
        error = path + ": truncated or damaged audio data";
        return std::nullopt;
    }
    std::vector<float> mono = mix_to_mono(interleaved, info.channels);
    auto converted = resample(mono, info.samplerate, error);
    if (!converted) {
        error = path + ": " + error;
        return std::nullopt;
    }
    std::vector<int16_t> pcm(converted->size());
    std::transform(converted->begin(), converted->end(), pcm.begin(), to_pcm16);
    return pcm;
}

bool write_wav_file(const std::string& path, const std::vector<int16_t>& samples, std::string& error) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SndFilePtr file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file) {
        error = path + ": " + sf_strerror(nullptr);
        return false;
    }
    const auto n = static_cast<sf_count_t>(samples.size());
    if (sf_write_short(file.get(), samples.data(), n) != n) {
        error = path + ": " + sf_strerror(file.get());
        return false;
    }
    return true;
}

}  // namespace vantorelle
