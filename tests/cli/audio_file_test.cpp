// Reading recordings: odd but valid files are converted, broken ones give a reason, never a crash.
#include "cli/audio_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace vantorelle {
namespace {

namespace fs = std::filesystem;

fs::path temp_file(const std::string& name) {
    // The process id keeps test programs running at the same time from overwriting each other's
    // files.
    return fs::temp_directory_path() / ("vantorelle-audio-" + std::to_string(::getpid()) + "-" + name);
}

// A tone written at any rate and channel count through libsndfile.
void write_tone(const fs::path& path, int rate, int channels, int format, double hz, double seconds) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on and
    // fails when it reads the file.
    ASSERT_NE(f, nullptr);
    const auto frames = static_cast<std::size_t>(rate * seconds);
    // Samples are interleaved: channel c of frame i is at i × channels + c. All channels carry the
    // same tone, so mixing them down does not change its frequency.
    std::vector<short> data(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            data[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<short>(10000 * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
    sf_writef_short(f, data.data(), static_cast<sf_count_t>(frames));
    sf_close(f);
}

// Estimates the frequency of a tone at 8000 samples a second. Each period changes sign twice, so
// 2000 changes in 8000 samples give 2000 / 2 / 1 s = 1000 Hz. Zero counts as positive, so a sample
// of exactly zero does not add a change.
double zero_crossing_hz(const std::vector<int16_t>& s) {
    int crossings = 0;
    for (std::size_t i = 1; i < s.size(); ++i) crossings += (s[i - 1] < 0) != (s[i] < 0);
    return crossings / 2.0 / (static_cast<double>(s.size()) / 8000.0);
}

TEST(AudioFile, StereoAt44kIsMixedDownAndResampled) {
    const fs::path p = temp_file("stereo.wav");
    write_tone(p, 44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000, 1.0);
    std::string error;
    auto samples = read_audio_file(p, error);
    // Removed before the assertion, so a failure leaves no file behind.
    fs::remove(p);
    ASSERT_TRUE(samples) << error;
    // One second at 44100 Hz becomes one second at 8000 Hz. The two samples of slack are for the
    // resampler's rounding at the ends.
    EXPECT_NEAR(static_cast<double>(samples->size()), 8000, 2);
    EXPECT_NEAR(zero_crossing_hz(*samples), 1000, 3);
}

TEST(AudioFile, FlacAt8kIsReadAsIs) {
    const fs::path p = temp_file("tone.flac");
    write_tone(p, 8000, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 700, 0.5);
    std::string error;
    auto samples = read_audio_file(p, error);
    fs::remove(p);
    ASSERT_TRUE(samples) << error;
    // 8000 × 0.5 s is exactly 4000, with no slack because nothing is resampled.
    EXPECT_EQ(samples->size(), 4000u);
}

TEST(AudioFile, BrokenFilesGiveAReason) {
    const fs::path good = temp_file("good.wav");
    write_tone(good, 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 500, 1.0);
    const auto bytes = fs::file_size(good);
    std::ifstream in(good, std::ios::binary);
    std::vector<char> data(bytes);
    in.read(data.data(), static_cast<std::streamsize>(bytes));

    struct Case {
        const char* name;
        std::size_t keep;
    };
    // Half the file leaves a whole header that promises more data than follows; 30 bytes end
    // inside the header; 0 bytes leave nothing to recognise.
    for (const Case& c : {Case{"cut-in-data", bytes / 2}, Case{"cut-in-header", 30}, Case{"empty", 0}}) {
        const fs::path p = temp_file(c.name);
        // The stream is a temporary and is closed at the end of this statement, so the bytes are
        // on file before the reader opens it.
        std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(c.keep));
        std::string error;
        EXPECT_FALSE(read_audio_file(p, error)) << c.name;
        // The reason names the file and stays on one line, so it can be printed as a single
        // message.
        EXPECT_NE(error.find(p.string()), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        fs::remove(p);
    }
    const fs::path text = temp_file("text.wav");
    std::ofstream(text) << "this is not audio\n";
    std::string error;
    EXPECT_FALSE(read_audio_file(text, error));
    EXPECT_FALSE(read_audio_file(temp_file("missing.wav"), error));
    fs::remove(text);
    fs::remove(good);
}

TEST(AudioFile, SampleRatesOutsideWhatRecordingsUseAreRefused) {
    // At 1 Hz a few kilobytes would resample to hours of audio.
    struct Case {
        int rate;
        bool accepted;
    };
    // Both limits, 1000 and 768000, are themselves accepted, and each is paired with its neighbour
    // just outside.
    for (const Case& c : {Case{1, false}, Case{999, false}, Case{1000, true}, Case{768000, true},
                          Case{768001, false}}) {
        const fs::path p = temp_file("rate.wav");
        // The duration shrinks as the rate grows, so each file has about 4000 frames. At 1 Hz
        // these last 4000 seconds, which would be 32 million samples at 8000 Hz.
        write_tone(p, c.rate, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 4000.0 / c.rate);
        std::string error;
        const auto samples = read_audio_file(p, error);
        fs::remove(p);
        EXPECT_EQ(samples.has_value(), c.accepted) << c.rate;
        if (!c.accepted) {
            EXPECT_NE(error.find("sample rate"), std::string::npos) << error;
        }
    }
}

TEST(AudioFile, ALengthClaimedInTheHeaderIsNotAllocatedUpFront) {
    const fs::path p = temp_file("claims.flac");
    write_tone(p, 8000, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 700, 0.2);
    std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
    // STREAMINFO's 36-bit sample count (after "fLaC", the block header and 13 bytes): 2^31 - 16 samples.
    char bytes[5];
    f.seekg(8 + 13);
    f.read(bytes, 5);
    const uint64_t claimed = (uint64_t{1} << 31) - 16;
    // The count begins in the low four bits of this byte. The high four belong to the field before
    // it and are kept.
    bytes[0] = static_cast<char>((bytes[0] & 0xF0) | static_cast<char>(claimed >> 32));
    // The other 32 bits go in with the highest byte first: 2^31 - 16 is 0x7FFFFFF0 and is written
    // as 7F FF FF F0.
    for (int i = 0; i < 4; ++i) bytes[1 + i] = static_cast<char>(claimed >> (24 - 8 * i));
    // A file stream needs a seek between reading and writing, and the bytes have to go back where
    // they came from.
    f.seekp(8 + 13);
    f.write(bytes, 5);
    // Writes out the buffered change, without which the reader could still see the old count.
    f.close();
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    std::string error;
    EXPECT_FALSE(read_audio_file(p, error));
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    fs::remove(p);
    // Refused for its claimed length or found truncated: either way nothing was sized from the claim.
    EXPECT_TRUE(error.find("truncated") != std::string::npos || error.find("longer than") != std::string::npos)
        << error;
    // ru_maxrss is a peak, so memory that was used and freed again still shows. A buffer for the
    // claimed count would need about 4 GB at two bytes a sample, far above the 256 MB allowed
    // here.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kB of peak memory for a 2 kB file";
}

// Float files may hold anything: NaN is silence, the infinities and overs clip, and the resampler's
// output stays clean around them.
TEST(AudioFile, FloatSamplesThatAreNotNumbersReadAsSilence) {
    const float nan = std::nanf(""), inf = HUGE_VALF;
    const std::vector<float> data = {0.5f, nan, inf, -inf, 1e30f, -1e30f, -0.25f};
    // Full scale is 32768: 0.5 becomes 16384 and -0.25 becomes -8192. Values beyond the range stop
    // at 32767 or -32768.
    const std::vector<int16_t> expected = {16384, 0, 32767, -32768, 32767, -32768, -8192};
    const fs::path p = temp_file("float.wav");
    // At 8000 Hz each sample can be compared exactly. At 16000 Hz the resampler blends neighbours,
    // so only the length and the extremes are checked.
    for (int rate : {8000, 16000}) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        const int repeats = rate == 8000 ? 1 : 4000;  // half a second of the pattern when resampled
        for (int i = 0; i < repeats; ++i) sf_write_float(f, data.data(), static_cast<sf_count_t>(data.size()));
        sf_close(f);
        std::string error;
        auto samples = read_audio_file(p, error);
        ASSERT_TRUE(samples) << error;
        if (rate == 8000) {
            EXPECT_EQ(*samples, expected);
        } else {
            // 7 values × 4000 repeats are 28000 samples, halved to 14000 by the resampling.
            EXPECT_NEAR(static_cast<double>(samples->size()), data.size() * repeats / 2.0, 2);
            const auto [lo, hi] = std::minmax_element(samples->begin(), samples->end());
            EXPECT_EQ(*hi, 32767);  // clipped, not wrapped round
            EXPECT_EQ(*lo, -32768);
        }
    }
    fs::remove(p);
}

// 16-bit samples at 8000 Hz come back as stored, the extremes included.
TEST(AudioFile, SixteenBitSamplesAt8kAreReadAsStored) {
    std::vector<int16_t> stored(10000);
    // The fixed seed gives the same samples on every run, so a failure can be repeated.
    std::mt19937 rng(3);
    for (auto& v : stored) v = static_cast<int16_t>(rng());
    stored[0] = INT16_MIN;
    stored[1] = INT16_MAX;
    stored[2] = 0;
    for (int format : {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16}) {
        // The name has no extension, so the reader has to tell WAV from FLAC by the content.
        const fs::path p = temp_file("stored");
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = format;
        SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        sf_write_short(f, stored.data(), static_cast<sf_count_t>(stored.size()));
        sf_close(f);
        std::string error;
        const auto samples = read_audio_file(p, error);
        fs::remove(p);
        ASSERT_TRUE(samples) << error;
        EXPECT_EQ(*samples, stored) << format;
    }
}

// The reader hands out the samples of the whole-file read however it is asked: the converter always sees
// the same pieces of the file.
TEST(AudioFile, ReadingInPiecesGivesTheSamplesOfTheWholeFile) {
    const fs::path p = temp_file("pieces.wav");
    write_tone(p, 44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1234, 3.0);
    std::string error;
    const auto whole = read_audio_file(p, error);
    ASSERT_TRUE(whole) << error;
    // Single samples, a size that does not divide the total evenly, a middling one, and one larger
    // than the whole result of about 24000 samples, which comes back short at the first read.
    for (std::size_t piece : {1u, 7u, 2000u, 65536u}) {
        AudioFileReader reader;
        ASSERT_TRUE(reader.open(p, error)) << error;
        std::vector<int16_t> samples, buffer(piece);
        for (;;) {
            const std::ptrdiff_t n = reader.read(buffer.data(), piece, error);
            ASSERT_GE(n, 0) << error;
            // Zero is the end of the file and a negative count is an error, so the two must not be
            // confused.
            if (n == 0) break;
            if (static_cast<std::size_t>(n) < piece) {
                EXPECT_EQ(reader.read(buffer.data(), piece, error), 0);  // short only at the end
            }
            samples.insert(samples.end(), buffer.begin(), buffer.begin() + n);
        }
        EXPECT_EQ(samples, *whole) << piece;
    }
    fs::remove(p);
}

// Float samples round to the nearest 16-bit value, halves away from zero, as std::round does: every
// whole step of the range with the values just below, at and above its half.
TEST(AudioFile, FloatSamplesRoundToTheNearestStep) {
    std::vector<float> data;
    std::vector<int16_t> expected;
    // Records a sample together with the value it must become. Scaling by 32768, a power of two,
    // changes only the exponent, so the expected value carries no rounding error of its own.
    const auto add = [&](float x) {
        data.push_back(x);
        expected.push_back(static_cast<int16_t>(std::clamp(std::round(x * 32768.0f), -32768.0f, 32767.0f)));
    };
    // Runs two steps past either end of the 16-bit range, so that clipping is covered along with
    // rounding.
    for (int k = -32770; k <= 32770; ++k) {
        for (float half : {-0.5f, 0.5f}) {
            // Exact in a float: a step and its half need at most 17 bits of the 24 available. For
            // k = 3 the upper half is 3.5, which rounds to 4, while the float just below it rounds
            // to 3; -3.5 rounds to -4.
            const float at = (static_cast<float>(k) + half) / 32768.0f;
            // The second argument only gives the direction, and -2 and 2 lie outside all the
            // values tested.
            add(std::nextafter(at, -2.0f));
            add(at);
            add(std::nextafter(at, 2.0f));
        }
        add(static_cast<float>(k) / 32768.0f);
    }
    // Both zeros and the tiny values become 0. 1.0 would be 32768 and clips to 32767, while -1.0
    // fits exactly as -32768.
    for (float x : {0.0f, -0.0f, 1e-30f, -1e-30f, 1.0f, -1.0f}) add(x);
    const fs::path p = temp_file("rounding.wav");
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_write_float(f, data.data(), static_cast<sf_count_t>(data.size()));
    sf_close(f);
    std::string error;
    const auto samples = read_audio_file(p, error);
    fs::remove(p);
    ASSERT_TRUE(samples) << error;
    // Must hold before the loop, which indexes both vectors by the expected length.
    ASSERT_EQ(samples->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ((*samples)[i], expected[i]) << "at " << data[i] * 32768.0f;
}

}  // namespace
}  // namespace vantorelle
