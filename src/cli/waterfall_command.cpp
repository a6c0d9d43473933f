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

// Collects every new row of the model as one picture row.
class RowCollector : public WaterfallView {
  public:
    explicit RowCollector(const Waterfall& wf) : wf_(wf) {}
    void waterfall_line(bool) override {
        const WaterfallColour* row = waterfall_newest_row(wf_);
        const int h = wf_.fft_size / 2;
        for (int i = 0; i < h; ++i) {
            rgb.push_back(static_cast<uint8_t>(row[i]));
            rgb.push_back(static_cast<uint8_t>(row[i] >> 8));
            rgb.push_back(static_cast<uint8_t>(row[i] >> 16));
        }
        ++lines;
    }
    void waterfall_invalidate() override {}

    std::vector<uint8_t> rgb;
    int lines = 0;

  private:
    const Waterfall& wf_;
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

// The picture through libpng's streaming writer into `sink`; the file itself is left to the caller.
// Only plain locals here: the error path comes back by longjmp.
bool png_encode(PngSink& sink, const Picture& pic) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_png_error, on_png_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, on_png_write, on_png_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(pic.width), static_cast<png_uint_32>(pic.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t stride = static_cast<std::size_t>(pic.width) * 3;
    for (int y = 0; y < pic.height; ++y) png_write_row(png, pic.rgb.data() + static_cast<std::size_t>(y) * stride);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool write_png(const std::string& path, const Picture& pic, std::string& error) {
    OutputFile out;
    if (!output_open(out, path, error)) return false;
    PngSink sink{&out, {}};
    if (!png_encode(sink, pic) && out.write_errno == 0) {
        error = path + ": cannot write the picture: " + sink.message;
        return false;
    }
    return output_commit(out, error);
}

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
    auto audio = read_audio_file(options.input, error);
    if (!audio) return 1;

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
    RowCollector collector(wf);
    wf.view = &collector;
    const std::vector<int16_t>& samples = *audio;
    for (std::size_t pos = 0; pos < samples.size(); pos += kBlock) {
        const int n = static_cast<int>(std::min<std::size_t>(kBlock, samples.size() - pos));
        waterfall_feed(wf, samples.data() + pos, n);
    }
    wf.view = nullptr;

    Picture pic;
    pic.width = h;
    pic.height = collector.lines + kWaterfallBarHeight;
    pic.rgb = std::move(collector.rgb);
    pic.rgb.resize(static_cast<std::size_t>(pic.width) * pic.height * 3, 0);
    const WaterfallChannels no_channels{};
    draw_scale(pic, waterfall_scale(wf, no_channels, -1), collector.lines);
    return write_png(options.output, pic, error) ? 0 : 1;
}

}  // namespace vantorelle
