// The waterfall subcommand end to end: a recording of three PSK-like carriers becomes a PNG whose traces
// stand at the carriers' columns, with the scale bar under them; bad options and unreadable input fail.
#include "cli/waterfall_command.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "cli/audio_file.h"
#include "fakes/fake_ports.h"
#include "waterfall/waterfall.h"

namespace vantorelle {
namespace {

// Audio made in memory is written as a WAV file and run through run_waterfall_command, and the PNG
// it leaves is decoded again and judged pixel by pixel. psk_carriers supplies the sound, read_png
// fills a Png, and Png::at returns colours in the layout of the waterfall palette, so picture and
// palette compare directly. The tests share no state, and temp_path keeps their files apart. The
// expected status is 0 for a picture written, 1 when a file cannot be read or written, and 2 for a
// rejected option.
constexpr double kPi = 3.14159265358979323846;

// Binary phase-shift keyed carriers at 31.25 baud: each symbol keeps or reverses the phase, and a
// reversal passes through zero along a raised cosine, as a PSK31 transmitter does.
std::vector<int16_t> psk_carriers(const std::vector<double>& hz, double seconds, double amplitude) {
    // The length is cut to whole samples at 8000 per second: 12 seconds make 96000.
    const int n = static_cast<int>(seconds * 8000);
    // 8000 / 31.25 = 256 samples per symbol.
    const int symbol = 256;
    std::vector<double> mix(static_cast<std::size_t>(n), 0.0);
    // The fixed seed repeats the same phase reversals in each run. One generator serves the
    // carriers in turn, so each draws its own stretch of the sequence.
    std::mt19937 rng(31);
    for (double f : hz) {
        double previous = 1, now = 1;
        for (int i = 0; i < n; ++i) {
            if (i % symbol == 0) {
                // The old phase is saved before the possible flip. With both equal the symbol
                // keeps a constant envelope, otherwise it crosses from one sign to the other.
                previous = now;
                if (rng() & 1) now = -now;
            }
            const double tau = static_cast<double>(i % symbol) / symbol;
            // The two weights add up to 1. On a reversal from 1 to -1 the shape is 1 at tau 0, 0
            // at tau 0.5 and close to -1 at the symbol's last sample.
            const double shape =
                previous * (1 + std::cos(kPi * tau)) / 2 + now * (1 - std::cos(kPi * tau)) / 2;
            mix[static_cast<std::size_t>(i)] += amplitude * shape * std::cos(2 * kPi * f * i / 8000);
        }
    }
    // Nothing clamps here, so the carriers' amplitudes together must stay within 32767; three at
    // 6000 reach 18000 at most.
    std::vector<int16_t> out(mix.size());
    for (std::size_t i = 0; i < mix.size(); ++i) out[i] = static_cast<int16_t>(std::lround(mix[i]));
    return out;
}

// A decoded picture: rows from the top down, three bytes per pixel, no padding between rows.
struct Png {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    // Red goes into the low byte and blue into the third, as in the palette. x and y are not
    // checked. At width 1024, pixel (5, 2) starts at byte (2 * 1024 + 5) * 3 = 6159.
    WaterfallColour at(int x, int y) const {
        const uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        return p[0] | (p[1] << 8) | (p[2] << 16);
    }
};

// Uses libpng's simplified interface: the first call reads the header and so gives the size, the
// last one decodes the pixels. False means that either of them failed.
bool read_png(const std::string& path, Png& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // The format must be set between the two calls: PNG_IMAGE_SIZE depends on it, and the decoder
    // converts whatever the file holds to 8-bit RGB.
    image.format = PNG_FORMAT_RGB;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for tightly packed rows, which Png::at relies on.
    return png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
}

// Must be called while a test runs, because current_test_info is null outside one.
std::string temp_path(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + "waterfall_" + info->name() + "_" + name;
}

TEST(WaterfallCommand, ThreeCarriersDrawTracesAtTheirColumns) {
    const std::string wav = temp_path("carriers.wav");
    const std::string png = temp_path("carriers.png");
    const std::vector<int16_t> audio = psk_carriers({800, 1500, 2200}, 12, 6000);
    std::string error;
    ASSERT_TRUE(write_wav_file(wav, audio, error)) << error;

    WaterfallCommandOptions options;
    options.input = wav;
    options.output = png;
    ASSERT_EQ(run_waterfall_command(options, error), 0) << error;

    Png pic;
    ASSERT_TRUE(read_png(png, pic));
    // 96000 samples give 1 + 93952 / 1024 = 92 lines; the unfinished hop at the end draws nothing.
    const int lines = 1 + (static_cast<int>(audio.size()) - 2048) / 1024;  // zoom x2, speed Normal
    EXPECT_EQ(pic.width, 1024);
    EXPECT_EQ(pic.height, lines + kWaterfallBarHeight);

    // Brightness of a pixel: its palette index.
    MemorySettings settings;
    // This second waterfall is fed no sound; it lends its palette for turning colours back into
    // indices.
    Waterfall wf;
    waterfall_init(wf, settings);
    auto level = [&](WaterfallColour c) {
        // The search runs from the top down, so a colour that stands twice in the palette counts
        // as its higher index. A colour outside the palette gives -1.
        for (int k = kWaterfallPaletteSize - 1; k >= 0; --k)
            if (wf.palette[static_cast<std::size_t>(k)] == c) return k;
        return -1;
    };
    std::vector<double> column(static_cast<std::size_t>(pic.width), 0.0);
    for (int y = 5; y < lines; ++y)
        for (int x = 0; x < pic.width; ++x) {
            const int k = level(pic.at(x, y));
            ASSERT_GE(k, 0) << "not a palette colour at " << x << "," << y;
            column[static_cast<std::size_t>(x)] += k;
        }
    // The three brightest columns, each the peak of its own trace.
    std::vector<int> peaks;
    // Each round takes the brightest column at least 40 away from the peaks already found, which
    // keeps one broad trace from being picked twice. 40 columns are 156.25 Hz, while the carriers
    // stand 700 Hz, about 179 columns, apart.
    for (int round = 0; round < 3; ++round) {
        int best = -1;
        for (int x = 0; x < pic.width; ++x) {
            bool near_found = false;
            for (int p : peaks) near_found |= std::abs(p - x) < 40;
            if (!near_found &&
                (best < 0 || column[static_cast<std::size_t>(x)] > column[static_cast<std::size_t>(best)]))
                best = x;
        }
        peaks.push_back(best);
    }
    // The peaks came in order of brightness; the comparison below needs them in order of
    // frequency.
    std::sort(peaks.begin(), peaks.end());
    // One column is 3.90625 Hz, so 1500 Hz falls on column 384 and the tolerance of 8 Hz is about
    // two columns.
    const double hz_per_pixel = 8000.0 / 2048;
    const double expected[3] = {800, 1500, 2200};
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(peaks[static_cast<std::size_t>(k)] * hz_per_pixel, expected[k], 8) << k;
    // Between the traces the picture stays dark.
    const double rows = lines - 5;
    // 1150 Hz lies midway between the two lower carriers, at column 294. Dividing by the rows
    // summed gives the mean palette index, on a scale that ends at 186.
    EXPECT_LT(column[static_cast<std::size_t>(1150 / hz_per_pixel)] / rows, 20);
    EXPECT_GT(column[static_cast<std::size_t>(peaks[1])] / rows, 100);

    // The scale bar: white scroll boxes at both ends, the 1000 Hz major tick at its column.
    const int bar = lines;
    EXPECT_EQ(pic.at(0, bar), kWaterfallWhite);
    EXPECT_EQ(pic.at(pic.width - 1, bar + 13), kWaterfallWhite);
    // 1000 / 3.90625 = 256.
    EXPECT_EQ(pic.at(256, bar + 4), kWaterfallWhite);
    EXPECT_EQ(pic.at(258, bar + 1), kWaterfallBlack);
    std::remove(wav.c_str());
    std::remove(png.c_str());
}

// 500 samples do not fill the 1024-sample frame of zoom 0, so there are no lines. That still
// counts as success.
TEST(WaterfallCommand, FileShorterThanAFrameGivesOnlyTheScale) {
    const std::string wav = temp_path("short.wav");
    const std::string png = temp_path("short.png");
    std::string error;
    ASSERT_TRUE(write_wav_file(wav, std::vector<int16_t>(500, 0), error)) << error;
    WaterfallCommandOptions options;
    options.zoom = 0;
    options.input = wav;
    options.output = png;
    ASSERT_EQ(run_waterfall_command(options, error), 0) << error;
    Png pic;
    ASSERT_TRUE(read_png(png, pic));
    EXPECT_EQ(pic.width, 512);
    EXPECT_EQ(pic.height, kWaterfallBarHeight);
    std::remove(wav.c_str());
    std::remove(png.c_str());
}

// A long recording's picture keeps to --max-rows: each row is the rounded mean of a group of lines, the
// last group as long as what is left; a limit the recording does not reach changes nothing.
TEST(WaterfallCommand, MaxRowsAveragesGroupsOfLines) {
    const std::string wav = temp_path("long.wav");
    const std::vector<int16_t> audio = psk_carriers({700, 1900}, 12, 6000);
    std::string error;
    ASSERT_TRUE(write_wav_file(wav, audio, error)) << error;
    const int lines = 1 + (static_cast<int>(audio.size()) - 2048) / 1024;  // 92
    // The lambda returns nothing because the ASSERT macros need a void function. A failure in it
    // leaves only the lambda, so the height checks after the calls stop the test on an empty
    // picture.
    const auto draw = [&](int64_t max_rows, Png& pic) {
        WaterfallCommandOptions options;
        options.input = wav;
        options.output = temp_path("rows" + std::to_string(max_rows) + ".png");
        options.max_rows = max_rows;
        ASSERT_EQ(run_waterfall_command(options, error), 0) << error;
        ASSERT_TRUE(read_png(options.output, pic));
        std::remove(options.output.c_str());
    };
    Png full, same, reduced;
    draw(0, full);
    ASSERT_EQ(full.height, lines + kWaterfallBarHeight);
    // A limit equal to the number of lines must leave the picture byte for byte the same.
    draw(lines, same);
    EXPECT_EQ(same.rgb, full.rgb);

    draw(10, reduced);  // groups of 10 lines, the last of 2
    ASSERT_EQ(reduced.height, 10 + kWaterfallBarHeight);
    const std::size_t stride = static_cast<std::size_t>(full.width) * 3;
    for (int row = 0; row < 10; ++row) {
        const int first = row * 10, count = std::min(10, lines - first);
        for (std::size_t i = 0; i < stride; ++i) {
            int sum = 0;
            for (int k = 0; k < count; ++k) sum += full.rgb[static_cast<std::size_t>(first + k) * stride + i];
            // Half the count is added before the division, so halves round up: bytes 4 and 5 give
            // (9 + 1) / 2 = 5.
            ASSERT_EQ(reduced.rgb[static_cast<std::size_t>(row) * stride + i], (sum + count / 2) / count)
                << "row " << row << " byte " << i;
        }
    }
    // The scale bar is drawn whole under the rows.
    EXPECT_TRUE(std::equal(reduced.rgb.end() - static_cast<std::ptrdiff_t>(stride) * kWaterfallBarHeight,
                           reduced.rgb.end(),
                           full.rgb.end() - static_cast<std::ptrdiff_t>(stride) * kWaterfallBarHeight));
    std::remove(wav.c_str());
}

// A recording at another rate is converted once for its length and once more for its lines, or kept in
// between: either way the picture is that of its 8000 Hz samples.
TEST(WaterfallCommand, AResampledRecordingDrawsItsConvertedSamples) {
    const std::string at16k = temp_path("16k.wav");
    const std::string at8k = temp_path("8k.wav");
    std::vector<int16_t> audio = psk_carriers({1000}, 6, 6000);
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // libsndfile is called directly because write_wav_file takes no sample rate.
    SNDFILE* f = sf_open(at16k.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    for (int16_t v : audio) {  // each sample twice: a 16 kHz recording of the same carriers
        const int16_t two[2] = {v, v};
        sf_write_short(f, two, 2);
    }
    // Closing completes the file, so it has to come before the read below.
    sf_close(f);
    std::string error;
    // The converted samples, stored again as a plain 8 kHz file, are the reference for the second
    // picture.
    const auto converted = read_audio_file(at16k, error);
    ASSERT_TRUE(converted) << error;
    ASSERT_TRUE(write_wav_file(at8k, *converted, error)) << error;
    Png pictures[2];
    for (int k = 0; k < 2; ++k) {
        WaterfallCommandOptions options;
        options.input = k == 0 ? at16k : at8k;
        options.output = temp_path(std::to_string(k) + ".png");
        ASSERT_EQ(run_waterfall_command(options, error), 0) << error;
        ASSERT_TRUE(read_png(options.output, pictures[k]));
        std::remove(options.output.c_str());
    }
    EXPECT_EQ(pictures[0].height, pictures[1].height);
    EXPECT_EQ(pictures[0].rgb, pictures[1].rgb);
    std::remove(at16k.c_str());
    std::remove(at8k.c_str());
}

struct BadCase {
    const char* what;
    WaterfallCommandOptions options;
    int status;
};

TEST(WaterfallCommand, BadOptionsAndUnreadableInputFail) {
    // This file is never created. The cases expecting 2 use it as well, so they also show that
    // options are checked before the input is opened.
    const std::string missing = temp_path("missing.wav");
    // Starts from default options with both paths set and lets the caller spoil one field, so a
    // failure can be traced to that field.
    auto with = [&](auto change) {
        WaterfallCommandOptions o;
        o.input = missing;
        o.output = temp_path("never.png");
        change(o);
        return o;
    };
    const BadCase cases[] = {
        {"zoom", with([](auto& o) { o.zoom = 4; }), 2},
        {"speed", with([](auto& o) { o.speed = -1; }), 2},
        {"threshold", with([](auto& o) { o.threshold = 81; }), 2},
        {"range", with([](auto& o) { o.range = -1; }), 2},
        {"output", with([](auto& o) { o.output.clear(); }), 2},
        {"max rows", with([](auto& o) { o.max_rows = -1; }), 2},
        {"missing input", with([](auto&) {}), 1},
    };
    for (const BadCase& c : cases) {
        std::string error;
        EXPECT_EQ(run_waterfall_command(c.options, error), c.status) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        // The message has to be a single line without a line break of its own.
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
    }
    // None of the failed runs may have left an output file behind.
    FILE* f = std::fopen(temp_path("never.png").c_str(), "rb");
    EXPECT_EQ(f, nullptr);
    if (f) std::fclose(f);
}

TEST(WaterfallCommand, UnwritableOutputFails) {
    const std::string wav = temp_path("ok.wav");
    std::string error;
    ASSERT_TRUE(write_wav_file(wav, std::vector<int16_t>(4000, 0), error)) << error;
    WaterfallCommandOptions options;
    options.input = wav;
    // The folder does not exist, so creating the file fails whatever rights the user has.
    options.output = "/nonexistent-folder/out.png";
    EXPECT_EQ(run_waterfall_command(options, error), 1);
    EXPECT_NE(error.find("/nonexistent-folder/out.png"), std::string::npos);
    std::remove(wav.c_str());
}

}  // namespace
}  // namespace vantorelle
