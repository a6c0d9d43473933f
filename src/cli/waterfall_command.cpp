#include "cli/waterfall_command.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "channel/channel.h"
#include "cli/audio_file.h"
#include "cli/memory_host.h"
#include "cli/output_file.h"
#include "waterfall/waterfall.h"

namespace vantorelle {
namespace {

constexpr int kBlock = 2000;  // samples per feed, as capture delivers them

// An RGB picture the scale bar is drawn into.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    void put(int x, int y, WaterfallColour c) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        p[0] = static_cast<uint8_t>(c);
        p[1] = static_cast<uint8_t>(c >> 8);
        p[2] = static_cast<uint8_t>(c >> 16);
    }
};

// Turns the model's lines into picture rows as they are made: each group of `group` lines becomes one row,
// the mean of their colours; finished rows wait in `ready` until they are written.
class RowCollector : public WaterfallView {
  public:
    RowCollector(const Waterfall& wf, int64_t group)
        : wf_(wf), width_(wf.fft_size / 2), group_(group), sum_(static_cast<std::size_t>(width_) * 3) {}
    void waterfall_line(bool) override {
        const WaterfallColour* line = waterfall_newest_row(wf_);
        for (int i = 0; i < width_; ++i) {
            uint32_t* s = &sum_[static_cast<std::size_t>(i) * 3];
            s[0] += static_cast<uint8_t>(line[i]);
            s[1] += static_cast<uint8_t>(line[i] >> 8);
            s[2] += static_cast<uint8_t>(line[i] >> 16);
        }
        if (++in_group_ == group_) flush();
    }
    void waterfall_invalidate() override {}

    // The mean of the lines summed since the last row, as a row of its own.
    void flush() {
        if (in_group_ == 0) return;
        const auto n = static_cast<uint64_t>(in_group_);
        const std::size_t base = ready.size();
        ready.resize(base + sum_.size());
        for (std::size_t i = 0; i < sum_.size(); ++i) {
            ready[base + i] = static_cast<uint8_t>((sum_[i] + n / 2) / n);
            sum_[i] = 0;
        }
        in_group_ = 0;
    }

    std::vector<uint8_t> ready;  // finished RGB rows

  private:
    const Waterfall& wf_;
    int width_;
    int64_t group_;
    int64_t in_group_ = 0;
    std::vector<uint32_t> sum_;
};

// Digits of 5 × 7 pixels in a cell 6 wide and 9 high (the bar's label height), one bit per pixel.
constexpr uint8_t kDigits[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};
constexpr int kCellWidth = 6;
constexpr int kCellHeight = 9;

void draw_text(Picture& pic, const ScaleShape& s, int top) {
    const int width = kCellWidth * static_cast<int>(s.text.size());
    const int x0 = s.centred ? s.x0 - width / 2 + 1 : s.x0;
    const int y0 = top + s.y0;
    for (int y = 0; y < kCellHeight; ++y)
        for (int x = 0; x < width; ++x) pic.put(x0 + x, y0 + y, s.fill);
    for (std::size_t k = 0; k < s.text.size(); ++k) {
        const char ch = s.text[k];
        if (ch < '0' || ch > '9') continue;
        const uint8_t* glyph = kDigits[ch - '0'];
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 5; ++x)
                if (glyph[y] & (0x10 >> x))
                    pic.put(x0 + static_cast<int>(k) * kCellWidth + x, y0 + 1 + y, s.colour);
    }
}

// Bresenham from (x0, y0) towards (x1, y1), the end point left out as the screen's line drawing does.
void draw_line(Picture& pic, int x0, int y0, int x1, int y1, WaterfallColour c, bool with_end) {
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    while (x0 != x1 || y0 != y1) {
        pic.put(x0, y0, c);
        const int e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
    }
    if (with_end) pic.put(x1, y1, c);
}

int64_t edge(int ax, int ay, int bx, int by, int px, int py) {
    return static_cast<int64_t>(bx - ax) * (py - ay) - static_cast<int64_t>(by - ay) * (px - ax);
}

void draw_triangle(Picture& pic, const ScaleShape& s, int top) {
    const int xs[3] = {s.x0, s.x1, s.x2};
    const int ys[3] = {top + s.y0, top + s.y1, top + s.y2};
    const int64_t area = edge(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2]);
    const int left = std::min({xs[0], xs[1], xs[2]}), right = std::max({xs[0], xs[1], xs[2]});
    const int upper = std::min({ys[0], ys[1], ys[2]}), lower = std::max({ys[0], ys[1], ys[2]});
    if (area != 0) {
        for (int y = upper; y <= lower; ++y)
            for (int x = left; x <= right; ++x) {
                int64_t e0 = edge(xs[0], ys[0], xs[1], ys[1], x, y);
                int64_t e1 = edge(xs[1], ys[1], xs[2], ys[2], x, y);
                int64_t e2 = edge(xs[2], ys[2], xs[0], ys[0], x, y);
                if (area < 0) e0 = -e0, e1 = -e1, e2 = -e2;
                if (e0 >= 0 && e1 >= 0 && e2 >= 0) pic.put(x, y, s.fill);
            }
    }
    for (int k = 0; k < 3; ++k)
        draw_line(pic, xs[k], ys[k], xs[(k + 1) % 3], ys[(k + 1) % 3], s.colour, true);
}

void draw_scale(Picture& pic, const std::vector<ScaleShape>& shapes, int top) {
    for (const ScaleShape& s : shapes) {
        switch (s.kind) {
            case ScaleShape::kFill:
                for (int y = s.y0; y < s.y1; ++y)
                    for (int x = s.x0; x < s.x1; ++x) pic.put(x, top + y, s.fill);
                break;
            case ScaleShape::kLine:
                draw_line(pic, s.x0, top + s.y0, s.x1, top + s.y1, s.colour, false);
                break;
            case ScaleShape::kTriangle:
                draw_triangle(pic, s, top);
                break;
            case ScaleShape::kText:
                draw_text(pic, s, top);
                break;
        }
    }
}

// libpng's error handler: keeps the message and returns to png_encode's setjmp.
struct PngSink {
    OutputFile* out;
    char message[160];
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", message);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void on_png_write(png_structp png, png_bytep data, png_size_t size) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (!output_write(*sink->out, data, size)) png_error(png, "write failed");
}

void on_png_flush(png_structp) {}

// libpng's streaming writer on `sink`, a row at a time. Every call that can fail sets its own return
// point for libpng's longjmp and holds only plain locals.
struct PngStream {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngStream() = default;
    PngStream(const PngStream&) = delete;
    PngStream& operator=(const PngStream&) = delete;
    ~PngStream() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

bool png_begin(PngStream& s, PngSink& sink, int width, int height) {
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_png_error, on_png_warning);
    if (!s.png) return false;
    s.info = png_create_info_struct(s.png);
    if (!s.info) return false;
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_write_fn(s.png, &sink, on_png_write, on_png_flush);
    png_set_IHDR(s.png, s.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(s.png, s.info);
    return true;
}

bool png_rows(PngStream& s, const uint8_t* rgb, std::size_t rows, std::size_t stride) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    for (std::size_t y = 0; y < rows; ++y) png_write_row(s.png, rgb + y * stride);
    return true;
}

bool png_end(PngStream& s) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_write_end(s.png, s.info);
    return true;
}

// The recording at 8000 Hz as the picture reads it, with its length known before the first line: the
// header's frame count when no conversion is needed; otherwise the converted samples are counted and kept
// in an unnamed temporary file (about 1 MB a minute) on a first pass and read back from there, or, where
// no such file can be written, the recording is converted a second time.
class PictureInput {
  public:
    ~PictureInput() {
        if (spool_) std::fclose(spool_);
    }

    // -1 with `error` set when the file cannot be read.
    int64_t open(const std::string& path, std::string& error) {
        path_ = path;
        if (!reader_.open(path, error)) return -1;
        if (reader_.file_rate() == 8000) return reader_.file_frames();
        spool_ = std::tmpfile();
        std::vector<int16_t> piece(std::size_t{1} << 14);
        int64_t total = 0;
        for (;;) {
            const std::ptrdiff_t n = reader_.read(piece.data(), piece.size(), error);
            if (n < 0) return -1;
            if (n == 0) break;
            total += n;
            if (spool_ && std::fwrite(piece.data(), sizeof(int16_t), static_cast<std::size_t>(n), spool_) !=
                              static_cast<std::size_t>(n)) {
                std::fclose(spool_);
                spool_ = nullptr;
            }
        }
        if (spool_ && (std::fflush(spool_) != 0 || std::fseek(spool_, 0, SEEK_SET) != 0)) {
            std::fclose(spool_);
            spool_ = nullptr;
        }
        if (!spool_ && !reader_.open(path, error)) return -1;
        return total;
    }

    // As AudioFileReader::read.
    std::ptrdiff_t read(int16_t* out, std::size_t max, std::string& error) {
        if (!spool_) return reader_.read(out, max, error);
        const std::size_t n = std::fread(out, sizeof(int16_t), max, spool_);
        if (n < max && std::ferror(spool_)) {
            error = path_ + ": cannot read back the converted recording";
            return -1;
        }
        return static_cast<std::ptrdiff_t>(n);
    }

  private:
    std::string path_;
    AudioFileReader reader_;
    std::FILE* spool_ = nullptr;
};

}  // namespace

int run_waterfall_command(const WaterfallCommandOptions& options, std::string& error) {
    if (options.zoom < 0 || options.zoom > 3) {
        error = "--zoom must be 0..3";
        return 2;
    }
    if (options.speed < 0 || options.speed > 3) {
        error = "--speed must be 0..3";
        return 2;
    }
    if (options.threshold < 0 || options.threshold > 80) {
        error = "--threshold must be 0..80 dB";
        return 2;
    }
    if (options.range < 0 || options.range > 80) {
        error = "--range must be 0..80 dB";
        return 2;
    }
    if (options.output.empty()) {
        error = "--out is required";
        return 2;
    }
    if (options.max_rows < 0) {
        error = "--max-rows must be 0 or more";
        return 2;
    }
    // The picture's height goes first into the file, so the number of lines is worked out before.
    PictureInput input;
    const int64_t samples = input.open(options.input, error);
    if (samples < 0) return 1;

    MemorySettings settings;
    Waterfall wf;
    waterfall_init(wf, settings);
    waterfall_set_zoom(wf, options.zoom, false);
    waterfall_set_speed(wf, options.speed);
    waterfall_set_threshold(wf, options.threshold);
    waterfall_set_range(wf, options.range);
    waterfall_set_avc(wf, !options.no_avc);
    const int h = wf.fft_size / 2;
    // A ring of one row is enough: the collector takes each row as it is made.
    if (!waterfall_resize(wf, h, kWaterfallBarHeight + 1, WaterfallResize::kClear)) {
        error = "out of memory";
        return 1;
    }
    const int64_t frames =
        samples < wf.fft_size ? 0 : 1 + (samples - wf.fft_size) / waterfall_hop(options.speed);
    const int64_t lines = frames / std::max(wf.avg_length, 1);
    const int64_t group =
        options.max_rows > 0 ? std::max<int64_t>(1, (lines + options.max_rows - 1) / options.max_rows) : 1;
    const int64_t rows = (lines + group - 1) / group;
    if (rows + kWaterfallBarHeight > 0x7FFFFFFF) {
        error = options.input + ": too long for one picture; use --max-rows";
        return 1;
    }

    OutputFile out;
    if (!output_open(out, options.output, error)) return 1;
    PngSink sink{&out, {}};
    PngStream png;
    const auto png_failed = [&] {
        if (out.write_errno == 0)
            error = options.output + ": cannot write the picture: " + sink.message;
        else
            output_commit(out, error);  // says why the write failed and removes the temporary file
        return 1;
    };
    if (!png_begin(png, sink, h, static_cast<int>(rows) + kWaterfallBarHeight)) return png_failed();

    const std::size_t stride = static_cast<std::size_t>(h) * 3;
    RowCollector collector(wf, group);
    wf.view = &collector;
    int64_t written = 0;
    // Rows beyond the planned height are left out, missing ones are black: the height is in the header.
    const auto write_ready = [&]() -> bool {
        const auto n = static_cast<int64_t>(collector.ready.size() / stride);
        const int64_t take = std::min(n, rows - written);
        const bool ok =
            take <= 0 || png_rows(png, collector.ready.data(), static_cast<std::size_t>(take), stride);
        written += std::max<int64_t>(take, 0);
        collector.ready.clear();
        return ok;
    };
    std::vector<int16_t> block(kBlock);
    for (;;) {
        const std::ptrdiff_t n = input.read(block.data(), block.size(), error);
        if (n < 0) return 1;
        if (n == 0) break;
        waterfall_feed(wf, block.data(), static_cast<int>(n));
        if (!write_ready()) return png_failed();
    }
    collector.flush();
    if (!write_ready()) return png_failed();
    wf.view = nullptr;
    if (written < rows) {
        std::vector<uint8_t> black(stride, 0);
        for (; written < rows; ++written)
            if (!png_rows(png, black.data(), 1, stride)) return png_failed();
    }

    Picture bar;
    bar.width = h;
    bar.height = kWaterfallBarHeight;
    bar.rgb.assign(stride * kWaterfallBarHeight, 0);
    const WaterfallChannels no_channels{};
    draw_scale(bar, waterfall_scale(wf, no_channels, -1), 0);
    if (!png_rows(png, bar.rgb.data(), kWaterfallBarHeight, stride) || !png_end(png)) return png_failed();
    return output_commit(out, error) ? 0 : 1;
}

}  // namespace vantorelle
