#include "cli/audio_file.h"

#include <fcntl.h>
#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/output_file.h"

namespace vantorelle {
namespace {

constexpr int kRate = 8000;
constexpr int kMaxChannels = 1024;
constexpr sf_count_t kChunkFrames = 4096;  // read and converted a piece at a time
constexpr std::size_t kWavMaxSamples = (0xFFFFFFFFu - 44) / 2;  // RIFF sizes are 32 bits
// Far past full scale, so overs still clip only at the 16-bit conversion, yet the mix-down and the
// resampler stay finite whatever a float file holds.
constexpr float kSampleBound = 16.0f;
// Rates a recording can have; a few bytes at 1 Hz would otherwise resample to hours of audio.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;

struct SndFileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndFilePtr = std::unique_ptr<SNDFILE, SndFileCloser>;

struct ResamplerDeleter {
    void operator()(SRC_STATE* s) const { src_delete(s); }
};
using ResamplerPtr = std::unique_ptr<SRC_STATE, ResamplerDeleter>;

struct FdCloser {
    explicit FdCloser(int f) : fd(f) {}
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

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

float finite_sample(float x) { return std::isnan(x) ? 0.0f : std::clamp(x, -kSampleBound, kSampleBound); }

// std::round without the library call, exact: after the clamp |y| is at most 32768, so the whole part
// and the remainder are exact in float.
int16_t to_pcm16(float x) {
    if (std::isnan(x)) return 0;  // a damaged float file: silence, not an undefined conversion
    // libsndfile normalises 16-bit audio by 32768.
    const float y = std::clamp(x * 32768.0f, -32768.0f, 32767.0f);
    const auto t = static_cast<int32_t>(y);
    const float rest = y - static_cast<float>(t);
    return static_cast<int16_t>(t + (rest >= 0.5f ? 1 : 0) - (rest <= -0.5f ? 1 : 0));
}

// libsndfile's virtual I/O on the temporary output file, so that every failed write is seen (the
// header rewritten on close included).
sf_count_t vio_length(void* user) { return output_size(*static_cast<OutputFile*>(user)); }
sf_count_t vio_seek(sf_count_t offset, int whence, void* user) {
    return output_seek(*static_cast<OutputFile*>(user), offset, whence);
}
sf_count_t vio_read(void*, sf_count_t, void*) { return 0; }
sf_count_t vio_write(const void* data, sf_count_t count, void* user) {
    return output_write(*static_cast<OutputFile*>(user), data, static_cast<std::size_t>(count)) ? count : 0;
}
sf_count_t vio_tell(void* user) { return output_seek(*static_cast<OutputFile*>(user), 0, SEEK_CUR); }

}  // namespace

struct AudioFileReader::State {
    explicit State(int descriptor) : fd(descriptor) {}

    // Reads, mixes and converts the next chunk of the file into `pending`; false with `error` set.
    bool next_chunk(std::string& error);
    bool add(const float* samples, std::size_t n);
    bool resample(const float* in, long n, bool last, std::string& error);
    bool finish(std::string& error);
    std::string too_long_reason() const;

    FdCloser fd;
    std::string path;
    SF_INFO info{};
    SndFilePtr file;
    double ratio = 1;
    ResamplerPtr resampler;
    std::size_t channels = 1;
    std::vector<float> interleaved, mono, converted;
    // 16-bit mono at 8000 Hz is read as it is stored: the float path would give the same samples back
    // (x / 32768, rounded) at some cost per sample.
    bool as_stored = false;
    std::vector<int16_t> pending;  // converted samples not handed out yet
    std::size_t pending_pos = 0;
    std::size_t produced = 0;  // samples converted so far
    sf_count_t frames_read = 0;
    bool finished = false;
    bool too_long = false;
};

bool AudioFileReader::State::add(const float* samples, std::size_t n) {
    if (n > kAudioFileMaxSamples - produced) {
        too_long = true;
        return false;
    }
    produced += n;
    const std::size_t base = pending.size();
    pending.resize(base + n);
    for (std::size_t i = 0; i < n; ++i) pending[base + i] = to_pcm16(samples[i]);
    return true;
}

// Runs `n` input samples (the last piece when `last`) through the resampler into `pending`.
bool AudioFileReader::State::resample(const float* in, long n, bool last, std::string& error) {
    for (;;) {
        SRC_DATA data{};
        data.data_in = in;
        data.input_frames = n;
        data.data_out = converted.data();
        data.output_frames = static_cast<long>(converted.size());
        data.src_ratio = ratio;
        data.end_of_input = last ? 1 : 0;
        if (int rc = src_process(resampler.get(), &data)) {
            error = std::string("cannot resample: ") + src_strerror(rc);
            return false;
        }
        if (!add(converted.data(), static_cast<std::size_t>(data.output_frames_gen))) return false;
        in += data.input_frames_used;
        n -= data.input_frames_used;
        if (data.input_frames_used == 0 && data.output_frames_gen == 0) return true;
    }
}

bool AudioFileReader::State::next_chunk(std::string& error) {
    pending.clear();
    pending_pos = 0;
    if (as_stored) {
        pending.resize(static_cast<std::size_t>(kChunkFrames));
        const sf_count_t got = sf_readf_short(file.get(), pending.data(), kChunkFrames);
        const auto n = static_cast<std::size_t>(std::max<sf_count_t>(got, 0));
        pending.resize(n);
        frames_read += static_cast<sf_count_t>(n);
        if (n > kAudioFileMaxSamples - produced) {
            error = too_long_reason();
            return false;
        }
        produced += n;
        return n > 0 || finish(error);
    }
    const sf_count_t got = sf_readf_float(file.get(), interleaved.data(), kChunkFrames);
    const auto n = static_cast<std::size_t>(std::max<sf_count_t>(got, 0));
    frames_read += static_cast<sf_count_t>(n);
    for (std::size_t i = 0; i < n; ++i) {
        float sum = 0;
        for (std::size_t c = 0; c < channels; ++c) sum += finite_sample(interleaved[i * channels + c]);
        mono[i] = sum / static_cast<float>(channels);
    }
    const bool last = n == 0;
    const bool ok =
        resampler ? resample(mono.data(), static_cast<long>(n), last, error) : add(mono.data(), n);
    if (!ok) {
        error = too_long ? too_long_reason() : path + ": " + error;
        return false;
    }
    return !last || finish(error);
}

std::string AudioFileReader::State::too_long_reason() const {
    return path + ": longer than " + std::to_string(kAudioFileMaxSeconds / 3600) +
           " hours, the longest recording read";
}

// The end of the file: every frame the header announced must have been read.
bool AudioFileReader::State::finish(std::string& error) {
    finished = true;
    if (frames_read != info.frames || sf_error(file.get()) != SF_ERR_NO_ERROR) {
        error = path + ": truncated or damaged audio data";
        return false;
    }
    return true;
}

AudioFileReader::AudioFileReader() = default;
AudioFileReader::~AudioFileReader() = default;

int AudioFileReader::file_rate() const { return state_ ? state_->info.samplerate : 0; }
int64_t AudioFileReader::file_frames() const { return state_ ? state_->info.frames : 0; }

bool AudioFileReader::open(const std::string& path, std::string& error) {
    state_.reset();
    // Checked before opening: opening a device can have effects of its own, a FIFO blocks.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        return false;
    }
    auto s = std::make_unique<State>(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (s->fd.fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (::fstat(s->fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // replaced since the check
        error = path + ": not a regular file";
        return false;
    }
    s->path = path;
    SF_INFO& info = s->info;
    s->file.reset(sf_open_fd(s->fd.fd, SFM_READ, &info, SF_FALSE));
    if (!s->file) {
        error = path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < 1 || info.frames < 0) {
        error = path + ": not a usable audio stream";
        return false;
    }
    if (info.samplerate < kMinRate || info.samplerate > kMaxRate) {
        error = path + ": sample rate of " + std::to_string(info.samplerate) + " Hz not supported";
        return false;
    }
    if (data_chunk_truncated(s->file.get())) {
        error = path + ": truncated audio file";
        return false;
    }
    if (static_cast<double>(info.frames) / info.samplerate > kAudioFileMaxSeconds) {
        error = s->too_long_reason();
        return false;
    }
    s->ratio = static_cast<double>(kRate) / info.samplerate;
    if (info.samplerate != kRate) {
        if (!src_is_valid_ratio(s->ratio)) {
            error = path + ": a rate of " + std::to_string(info.samplerate) + " Hz cannot be converted to 8000 Hz";
            return false;
        }
        int rc = 0;
        s->resampler.reset(src_new(SRC_SINC_BEST_QUALITY, 1, &rc));
        if (!s->resampler) {
            error = path + ": cannot resample: " + src_strerror(rc);
            return false;
        }
    }
    s->channels = static_cast<std::size_t>(info.channels);
    s->as_stored = info.samplerate == kRate && info.channels == 1 &&
                   (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    s->interleaved.resize(static_cast<std::size_t>(kChunkFrames) * s->channels);
    s->mono.resize(static_cast<std::size_t>(kChunkFrames));
    s->converted.resize(static_cast<std::size_t>(std::ceil(kChunkFrames * s->ratio)) + 64);
    state_ = std::move(s);
    return true;
}

std::ptrdiff_t AudioFileReader::read(int16_t* out, std::size_t max, std::string& error) {
    if (!state_) return 0;
    State& s = *state_;
    std::size_t done = 0;
    while (done < max) {
        if (s.pending_pos < s.pending.size()) {
            const std::size_t n = std::min(max - done, s.pending.size() - s.pending_pos);
            std::copy_n(s.pending.data() + s.pending_pos, n, out + done);
            s.pending_pos += n;
            done += n;
            continue;
        }
        if (s.finished) break;
        if (!s.next_chunk(error)) {
            state_.reset();
            return -1;
        }
    }
    return static_cast<std::ptrdiff_t>(done);
}

std::optional<std::vector<int16_t>> read_audio_file(const std::string& path, std::string& error) {
    AudioFileReader reader;
    if (!reader.open(path, error)) return std::nullopt;
    const double ratio = static_cast<double>(kRate) / reader.file_rate();
    std::vector<int16_t> pcm;
    pcm.reserve(std::min(kAudioFileMaxSamples,
                         static_cast<std::size_t>(static_cast<double>(reader.file_frames()) * ratio) + 64));
    std::vector<int16_t> piece(std::size_t{1} << 16);
    for (;;) {
        const std::ptrdiff_t got = reader.read(piece.data(), piece.size(), error);
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        pcm.insert(pcm.end(), piece.begin(), piece.begin() + got);
    }
    return pcm;
}

bool write_wav_file(const std::string& path, const std::vector<int16_t>& samples, std::string& error) {
    if (samples.size() > kWavMaxSamples) {
        error = path + ": too long for a WAV file";
        return false;
    }
    OutputFile out;
    if (!output_open(out, path, error)) return false;
    SF_VIRTUAL_IO io{vio_length, vio_seek, vio_read, vio_write, vio_tell};
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SndFilePtr file(sf_open_virtual(&io, SFM_WRITE, &info, &out));
    if (!file) {
        error = out.write_errno ? path + ": cannot write: " + std::strerror(out.write_errno)
                                : path + ": " + sf_strerror(nullptr);
        return false;
    }
    const auto n = static_cast<sf_count_t>(samples.size());
    const bool written = sf_write_short(file.get(), samples.data(), n) == n;
    const std::string sf_reason = sf_strerror(file.get());
    file.reset();  // sf_close writes the final header
    if (!written && out.write_errno == 0) {
        error = path + ": " + sf_reason;
        return false;
    }
    return output_commit(out, error);
}

}  // namespace vantorelle
