/*
 * Turns the audio input into coloured spectrum lines and maps between screen columns and
 * frequencies for drawing and pointer input. Fed samples collect into overlapping or spaced
 * frames; a full frame is transformed, converted to decibels, coloured into a ring of rows and
 * announced to the view. The ring needs initialising first and then a resize, which allocates the
 * rows; until then samples are consumed without making lines. Zoom sets the transform size and
 * with it the row length, so a zoom change drops the old rows. Scale, markers and pointer handling
 * share the scroll offset, and pointer results tell the host what to redraw or run.
 */
#include "waterfall/waterfall.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "channel/channel.h"
#include "dsp/fft.h"
#include "dsp/intmath.h"
#include "platform/settings_store.h"
#include "platform/text_pane.h"

namespace vantorelle {

namespace {

constexpr const char* kGroup = "Waterfall";
constexpr int kDefaultMagnification = 1;
constexpr int kDefaultSpeed = 1;
constexpr int kMinAvcSpan = 4;   // dB
constexpr int kScrollBox = 14;   // pixels at each end of the bar
constexpr int kMarkerReach = 6;  // pixels either side of a marker that a click selects
constexpr int kActivateCommand = 17010;

// First row: 1024 points give 512 bins over 4000 Hz, so a bin is 7.8125 Hz or 125 sixteenths.
// 512000 is 125 × 4096, and 8389 is 0.128 pixels per hertz × 65536. The values of a row depend on
// each other and must change together.
constexpr WaterfallZoom kZoom[4] = {
    {1024, 8389, 500, 100, 512000},
    {2048, 16777, 200, 20, 256000},
    {4096, 33554, 100, 20, 128000},
    {8192, 67109, 50, 10, 64000},
};
// Samples from the start of one frame to the start of the next: a smaller hop makes lines more
// often.
constexpr int kHop[4] = {2048, 1024, 512, 341};

// Red sits in the lowest byte, blue in the third.
constexpr WaterfallColour rgb(int r, int g, int b) {
    return static_cast<WaterfallColour>(r) | (static_cast<WaterfallColour>(g) << 8) |
           (static_cast<WaterfallColour>(b) << 16);
}

// Fills entries 0 to 186: 32 steps from black to blue, then five ramps of 31 steps to cyan, green,
// yellow, red and magenta. The ramps start at 1 so that no colour is repeated where two meet.
void build_palette(Waterfall& wf) {
    auto& p = wf.palette;
    for (int i = 0; i <= 31; ++i) p[static_cast<std::size_t>(i)] = rgb(0, 0, 8 * i);
    for (int i = 1; i <= 31; ++i) {
        p[static_cast<std::size_t>(31 + i)] = rgb(0, 8 * i, 248);
        p[static_cast<std::size_t>(62 + i)] = rgb(0, 248, 8 * (32 - i));
        p[static_cast<std::size_t>(93 + i)] = rgb(8 * i, 248, 0);
        p[static_cast<std::size_t>(124 + i)] = rgb(248, 8 * (32 - i), 0);
        p[static_cast<std::size_t>(155 + i)] = rgb(248, 0, 8 * i);
    }
    wf.palette_size = kWaterfallPaletteSize;
}

int log2_of(int n) {
    int k = 0;
    while ((1 << k) < n) ++k;
    return k;
}

int row_length(const Waterfall& wf) {
    return wf.fft_size / 2;
}

// The rows are usable only while their length matches the present transform size. After a zoom
// change without a resize this is false, which keeps rows of the old length from being written or
// shown.
bool has_ring(const Waterfall& wf) {
    return wf.ring_size > 0 && wf.ring_row_length == row_length(wf) &&
           static_cast<int>(wf.rows.size()) == wf.ring_size;
}

// Transforms the frame at the front of `samples` into the next row of the ring. False while spectra
// are still being averaged.
bool compute_line(Waterfall& wf) {
    const int n = wf.fft_size;
    const int h = n / 2;
    // The transform works on copies because overlapping frames need the samples again.
    int16_t* re = wf.work_re.data();
    int16_t* im = wf.work_im.data();
    bool overload = false;
    for (int i = 0; i < n; ++i) {
        const int16_t s = wf.samples[static_cast<std::size_t>(i)];
        re[i] = s;
        if (s <= -32767 || s >= 32767) overload = true;
    }
    fft_window(re, n);
    fft_real_q15(re, im, log2_of(n));

    int32_t* power = wf.power.data();
    for (int i = 0; i < h; ++i) {
        // Two squares of -32768 add up to 2^31, which fits an unsigned 32-bit value but not a
        // signed one. The running sum is unsigned for the same reason.
        const uint32_t e = static_cast<uint32_t>(re[i] * re[i]) + static_cast<uint32_t>(im[i] * im[i]);
        power[i] = static_cast<int32_t>(static_cast<uint32_t>(power[i]) + e);
    }
    // Until enough spectra are added up, the sums stay in `power` and no row is made. With the
    // initial length of 1 each frame gives a line.
    if (++wf.avg_count < wf.avg_length) return false;
    wf.avg_count = 0;
    for (int i = 0; i < h; ++i) power[i] = db_q16(static_cast<uint32_t>(power[i]));
    // Keeps the decibel values for waterfall_signal_db, since `power` is cleared below for the
    // next sum.
    wf.line_db.assign(power, power + h);

    // The span is found before colouring because the automatic level looks at the whole line.
    const int32_t span = waterfall_level_span(wf, power, h);
    const int64_t t = static_cast<int64_t>(wf.threshold) * 65536;
    WaterfallColour* row = wf.rows.data() + wf.ring_write;
    for (int i = 0; i < h; ++i) {
        row[i] =
            wf.palette[static_cast<std::size_t>(waterfall_palette_index(power[i], t, span, wf.palette_size))];
        power[i] = 0;
    }
    // An overloaded frame shows as a dotted line: every third bin gets the top colour.
    if (overload) {
        const WaterfallColour mark = wf.palette[static_cast<std::size_t>(wf.palette_size - 1)];
        for (int i = 0; i < h; i += 3) row[i] = mark;
    }
    // Counts values, not rows. The ring holds whole rows, so the position lands exactly on its end
    // and wraps to 0.
    wf.ring_write += h;
    if (wf.ring_write >= wf.ring_size) wf.ring_write = 0;
    return true;
}

// A full frame is buffered: make its line, then move on by one hop.
void frame_ready(Waterfall& wf) {
    const int n = wf.fft_size;
    // Without a usable ring the frame makes no line, but the samples still move on below, so input
    // never piles up.
    if (has_ring(wf) && compute_line(wf)) {
        ++wf.lines;
        bool full = false;
        if (++wf.line_counter >= kWaterfallFullRedrawEvery) {
            full = true;
            wf.line_counter = 0;
        }
        if (wf.view) wf.view->waterfall_line(full);
    }
    // With 2048 points and a hop of 512 the last 1536 samples move to the front and 512 new ones
    // complete the next frame. With 1024 points and a hop of 2048 the count becomes -1024, and
    // waterfall_feed drops that many samples first.
    const int hop = waterfall_hop(wf.speed);
    if (hop < n)
        std::memmove(wf.samples.data(), wf.samples.data() + hop, static_cast<std::size_t>(n - hop) * 2);
    wf.sample_count = n - hop;
}

void clamp_scroll(Waterfall& wf) {
    // The right limit comes first: for a window wider than the row it is negative, and the second
    // test brings it back to 0.
    const int h = row_length(wf);
    if (wf.view_offset > h - wf.width) wf.view_offset = h - wf.width;
    if (wf.view_offset < 0) wf.view_offset = 0;
}

Channel* channel_at(const WaterfallChannels& channels, int n) {
    if (n < 0 || n >= static_cast<int>(channels.size())) return nullptr;
    return channels[static_cast<std::size_t>(n)].get();
}

void tune(Waterfall& wf, const WaterfallChannels& channels, int current, int x) {
    if (Channel* c = channel_at(channels, current)) channel_retune(*c, waterfall_tune_freq(wf, x));
}

// The first open channel other than the current one whose marker is within reach of x, or -1.
int marker_at(const Waterfall& wf, const WaterfallChannels& channels, int current, int x) {
    for (int i = 0; i < static_cast<int>(channels.size()); ++i) {
        const Channel* c = channels[static_cast<std::size_t>(i)].get();
        if (i == current || !c) continue;
        const int m = waterfall_channel_x(wf, c->rx_freq);
        if (m - kMarkerReach <= x && x <= m + kMarkerReach) return i;
    }
    return -1;
}

// Saturates, so that far-off frequencies end up at an extreme column instead of wrapping round
// into the window.
int clamp_int(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

ScaleShape fill_shape(int x0, int y0, int x1, int y1, WaterfallColour c) {
    ScaleShape s;
    s.kind = ScaleShape::kFill;
    s.x0 = x0, s.y0 = y0, s.x1 = x1, s.y1 = y1;
    s.colour = c;
    s.fill = c;
    return s;
}

ScaleShape line_shape(int x0, int y0, int x1, int y1, WaterfallColour c) {
    ScaleShape s;
    s.kind = ScaleShape::kLine;
    s.x0 = x0, s.y0 = y0, s.x1 = x1, s.y1 = y1;
    s.colour = c;
    return s;
}

ScaleShape triangle_shape(int x0, int y0, int x1, int y1, int x2, int y2, WaterfallColour outline,
                          WaterfallColour fill) {
    ScaleShape s;
    s.kind = ScaleShape::kTriangle;
    s.x0 = x0, s.y0 = y0, s.x1 = x1, s.y1 = y1, s.x2 = x2, s.y2 = y2;
    s.colour = outline;
    s.fill = fill;
    return s;
}

ScaleShape text_shape(int x, int y, std::string text, WaterfallColour fg, WaterfallColour bg, bool centred) {
    ScaleShape s;
    s.kind = ScaleShape::kText;
    s.x0 = x, s.y0 = y;
    s.colour = fg;
    s.fill = bg;
    s.centred = centred;
    s.text = std::move(text);
    return s;
}

}  // namespace

const WaterfallZoom& waterfall_zoom(int magnification) {
    if (magnification < 0 || magnification > 3) magnification = kDefaultMagnification;
    return kZoom[magnification];
}

int waterfall_hop(int speed) {
    if (speed < 0 || speed > 3) speed = kDefaultSpeed;
    return kHop[speed];
}

void waterfall_init(Waterfall& wf, const SettingsStore& store) {
    // Resets every field, the view and the window size included, so these have to be set after
    // this call. The ring stays empty until waterfall_resize.
    wf = Waterfall{};
    build_palette(wf);
    waterfall_load_settings(wf, store);
    wf.fft_size = waterfall_zoom(wf.magnification).fft_size;
    // The buffers have the largest transform size from the start, so a zoom change needs no new
    // ones.
    wf.samples.assign(kWaterfallMaxFft, 0);
    wf.power.assign(kWaterfallMaxFft, 0);
    wf.work_re.assign(kWaterfallMaxFft, 0);
    wf.work_im.assign(kWaterfallMaxFft, 0);
    wf.sample_count = 0;
    wf.avg_length = 1;
}

void waterfall_load_settings(Waterfall& wf, const SettingsStore& store) {
    // Without the group, and for each value missing from it, the present settings stay.
    if (!store.has_group(kGroup)) return;
    auto read = [&](const char* name, int& field) {
        if (auto v = store.get_dword(kGroup, name)) field = static_cast<int32_t>(*v);
    };
    read("Magnification", wf.magnification);
    read("Speed", wf.speed);
    read("Threshold", wf.threshold);
    read("Range", wf.range);
    read("AVC", wf.avc);
    // Only 0..3 have an FFT size and a hop.
    if (wf.magnification < 0 || wf.magnification > 3) wf.magnification = kDefaultMagnification;
    if (wf.speed < 0 || wf.speed > 3) wf.speed = kDefaultSpeed;
}

void waterfall_save_settings(const Waterfall& wf, SettingsStore& store) {
    store.set_dword(kGroup, "Magnification", static_cast<uint32_t>(wf.magnification));
    store.set_dword(kGroup, "Speed", static_cast<uint32_t>(wf.speed));
    store.set_dword(kGroup, "Threshold", static_cast<uint32_t>(wf.threshold));
    store.set_dword(kGroup, "Range", static_cast<uint32_t>(wf.range));
    store.set_dword(kGroup, "AVC", static_cast<uint32_t>(wf.avc));
}

void waterfall_feed(Waterfall& wf, const int16_t* samples, int count) {
    if (!samples || count <= 0) return;
    // The count and the peak are kept up even before the buffers exist, so the input meter does
    // not depend on the waterfall.
    wf.samples_fed += count;
    wf.input_peak = std::max(wf.input_peak, peak_magnitude(samples, count));
    if (static_cast<int>(wf.samples.size()) < kWaterfallMaxFft) return;  // not initialised
    const int n = wf.fft_size;
    int pos = 0;
    while (pos < count) {
        if (wf.sample_count < 0) {  // between two frames when the hop exceeds the frame
            const int skip = std::min(-wf.sample_count, count - pos);
            wf.sample_count += skip;
            pos += skip;
            continue;
        }
        // Reached when the transform size shrank between two calls and more is buffered than a
        // frame now needs. The frame is handled before new samples are taken.
        if (wf.sample_count >= n) {
            frame_ready(wf);
            continue;
        }
        const int take = std::min(n - wf.sample_count, count - pos);
        std::memcpy(wf.samples.data() + wf.sample_count, samples + pos, static_cast<std::size_t>(take) * 2);
        wf.sample_count += take;
        pos += take;
        if (wf.sample_count >= n) frame_ready(wf);
    }
}

int waterfall_resize(Waterfall& wf, int width, int height, WaterfallResize mode) {
    wf.width = std::max(width, 0);
    wf.height = std::max(height, 0);
    const int h = row_length(wf);
    const int visible_rows = std::max(wf.height - kWaterfallBarHeight, 0);
    // The size in values, not bytes: bins per row times the rows above the scale bar. A window no
    // taller than the bar gives an empty ring.
    const int n = h * visible_rows;
    int result = 1;
    // Rows of another length cannot be kept: they would no longer line up with the ring.
    const bool clear = mode == WaterfallResize::kClear || wf.ring_row_length != h || !has_ring(wf);
    try {
        if (clear) {
            if (static_cast<int>(wf.rows.size()) != n) {
                // The old rows are released before the new ones are allocated, so both need not
                // fit in memory at once. The ring size is 0 meanwhile, so a failed allocation
                // leaves no ring that looks valid.
                wf.rows.clear();
                wf.rows.shrink_to_fit();
                wf.ring_size = 0;
                wf.rows.assign(static_cast<std::size_t>(n), 0);
            } else {
                std::fill(wf.rows.begin(), wf.rows.end(), 0);
            }
            wf.ring_write = 0;
            wf.ring_size = n;
            wf.ring_row_length = h;
        } else if (n != wf.ring_size) {
            // Allocated before anything changes, so running out of memory here leaves the old ring
            // in use.
            std::vector<WaterfallColour> fresh(static_cast<std::size_t>(n), 0);
            const int old = wf.ring_size;
            const int m = std::min(n, old);
            // Unrolls the ring from oldest to newest. With 6 old values, room for 4 and the write
            // position at 2, the start is 4 and the values 4, 5, 0, 1 are copied. `old` is above 0
            // because has_ring held.
            const int start = (wf.ring_write - m + old) % old;  // the oldest of the newest m values
            for (int j = 0; j < m; ++j)
                fresh[static_cast<std::size_t>(j)] = wf.rows[static_cast<std::size_t>((start + j) % old)];
            wf.rows.swap(fresh);
            wf.ring_size = n;
            // A full ring next overwrites its oldest row at 0. A grown one goes on after the kept
            // rows, and its empty rows count as the oldest.
            wf.ring_write = m == n ? 0 : m;
        }
    } catch (const std::bad_alloc&) {
        if (clear) {
            wf.rows.clear();
            wf.ring_size = 0;
            wf.ring_write = 0;
        }
        result = 0;
    }
    // Rounds the width up to a multiple of 4, so 1001 becomes 1004, and limits the scroll offset
    // by that width. A row shorter than the window ends at offset 0.
    const int bitmap_width = (wf.width + 3) & ~3;
    if (h - wf.view_offset < bitmap_width) wf.view_offset = h - bitmap_width;
    if (wf.view_offset < 0) wf.view_offset = 0;
    return result;
}

void waterfall_set_zoom(Waterfall& wf, int magnification, bool apply) {
    if (magnification < 0 || magnification > 3) return;
    const int n = kZoom[magnification].fft_size;
    if (n == wf.fft_size) return;
    wf.fft_size = n;
    wf.magnification = magnification;
    // Without `apply` only the size and the setting change; no lines are made until a resize
    // builds rows of the new length.
    if (!apply) return;
    waterfall_resize(wf, wf.width, wf.height, WaterfallResize::kClear);
    // Samples and sums from the old transform size would otherwise mix into the first new line.
    std::fill(wf.samples.begin(), wf.samples.end(), 0);
    std::fill(wf.power.begin(), wf.power.end(), 0);
    wf.sample_count = 0;
    wf.avg_count = 0;
    if (wf.view) wf.view->waterfall_invalidate();
}

void waterfall_set_speed(Waterfall& wf, int speed) {
    if (speed >= 0 && speed <= 3) wf.speed = speed;
}
void waterfall_set_threshold(Waterfall& wf, int db) {
    wf.threshold = db;
}
void waterfall_set_range(Waterfall& wf, int db) {
    wf.range = db;
}
void waterfall_set_avc(Waterfall& wf, bool on) {
    wf.avc = on ? 1 : 0;
}

WaterfallMenuMarks waterfall_menu_marks(const Waterfall& wf) {
    WaterfallMenuMarks marks{};
    // Zooms 0 to 2 have the commands 17000 to 17002; zoom 3 has none and gives 0.
    marks.zoom_command = wf.magnification >= 0 && wf.magnification <= 2 ? 17000 + wf.magnification : 0;
    marks.speed_command = 17114 + std::clamp(wf.speed, 0, 3);
    marks.avc_checked = wf.avc != 0;
    return marks;
}

int32_t waterfall_level_span(Waterfall& wf, const int32_t* db, int h) {
    // A span of 0 would divide by zero; 1 dB shows the same step from black to the top colour.
    if (!wf.avc) return std::max(wf.range, 1);
    // Bin 0, the constant part of the input, is left out, and the peak does not go below 0.
    int32_t peak = 0;
    for (int i = 1; i < h; ++i) peak = std::max(peak, db[i]);
    // Shifting before multiplying keeps the product within 32 bits. A peak of 80 dB gives a target
    // of 90 dB.
    const int32_t target = (peak >> 3) * 9;  // about 9/8 of the peak
    if (target > wf.avc_level)
        wf.avc_level = target;  // instant attack
    else
        wf.avc_level = wf.avc_level - (wf.avc_level >> 4) + (target >> 4);
    const int64_t t = static_cast<int64_t>(wf.threshold) * 65536;
    // The distance from the threshold to the level, rounded to whole decibels. The minimum keeps a
    // quiet band from spreading over the whole palette.
    const int64_t d = (wf.avc_level - t + 32768) >> 16;
    return d < kMinAvcSpan ? kMinAvcSpan : clamp_int(d);
}

int waterfall_palette_index(int64_t db, int64_t threshold_q16, int32_t span_db, int palette_size) {
    // The position within the span as a 16-bit fraction. A level 20 dB above the threshold with a
    // span of 40 gives 32768, one half, and with 187 colours index 94. Levels beyond either end
    // take the first or last colour.
    const int64_t q = (db - threshold_q16) / std::max<int32_t>(span_db, 1);
    const int64_t k = (q * palette_size + 32768) >> 16;
    if (k >= palette_size) return palette_size - 1;
    if (k < 0) return 0;
    return static_cast<int>(k);
}

int waterfall_visible_width(const Waterfall& wf) {
    return std::min(wf.width, row_length(wf));
}

int waterfall_spectrum_rows(const Waterfall& wf) {
    return has_ring(wf) ? wf.ring_size / wf.ring_row_length : 0;
}

const WaterfallColour* waterfall_visible_row(const Waterfall& wf, int y) {
    const int r = waterfall_spectrum_rows(wf);
    if (y < 0 || y >= r) return nullptr;
    const int h = wf.ring_row_length;
    // Row 0 is the oldest, the one to be overwritten next, and the last row is the newest. With 4
    // rows and the write position at row 1, y = 0 reads row 1 and y = 3 reads row 0.
    const int row = (wf.ring_write / h + y) % r;
    return wf.rows.data() + static_cast<std::size_t>(row) * h + wf.view_offset;
}

const WaterfallColour* waterfall_newest_row(const Waterfall& wf) {
    if (!has_ring(wf)) return nullptr;
    // The newest row ends where the next write begins; a position of 0 means it is the last in the
    // ring. Unlike waterfall_visible_row, this does not add the scroll offset.
    const int start = (wf.ring_write == 0 ? wf.ring_size : wf.ring_write) - wf.ring_row_length;
    return wf.rows.data() + start;
}

int waterfall_hz_x(const Waterfall& wf, int hz) {
    const int64_t p = waterfall_zoom(wf.magnification).pixels_per_hz;
    // Rounds to the nearest column before scrolling: 1000 Hz at magnification 1 is column 256. The
    // result may lie outside the window.
    return clamp_int(((static_cast<int64_t>(hz) * p + 32768) >> 16) - wf.view_offset);
}

int waterfall_channel_x(const Waterfall& wf, int32_t freq) {
    // The frequency is in sixteenths of a hertz, so the factor is divided by 16. The dropped
    // fraction can put a marker slightly left of the tick for the same frequency.
    const int64_t p = waterfall_zoom(wf.magnification).pixels_per_hz >> 4;
    return clamp_int(((static_cast<int64_t>(freq) * p + 32768) >> 16) - wf.view_offset);
}

std::vector<ScaleShape> waterfall_scale(const Waterfall& wf, const WaterfallChannels& channels, int current) {
    const WaterfallZoom& z = waterfall_zoom(wf.magnification);
    const int w = wf.width;
    const int bottom = kWaterfallBarHeight;
    // Undoes the rounding of waterfall_hz_x, giving the frequencies at the two edges of the
    // window. Ticks outside them are skipped.
    const int64_t f_left = (static_cast<int64_t>(wf.view_offset) * 65536 - 32768) / z.pixels_per_hz;
    const int64_t f_right = (static_cast<int64_t>(wf.view_offset + w) * 65536 - 32768) / z.pixels_per_hz;
    std::vector<ScaleShape> out;
    out.push_back(fill_shape(0, 0, w, bottom, kWaterfallBlack));

    // Counting from 0 rather than from the left edge keeps the ticks on round frequencies however
    // the view is scrolled.
    for (int64_t f = 0; f < f_right; f += z.minor_hz) {
        if (f < f_left) continue;
        const int x = waterfall_hz_x(wf, static_cast<int>(f));
        out.push_back(line_shape(x, 0, x, 2, kWaterfallWhite));
    }
    for (int64_t f = 0; f < f_right; f += z.major_hz) {
        if (f < f_left) continue;
        const int x = waterfall_hz_x(wf, static_cast<int>(f));
        out.push_back(line_shape(x, 0, x, 5, kWaterfallWhite));
        out.push_back(text_shape(x, 5, std::to_string(f), kWaterfallWhite, kWaterfallBlack, false));
    }

    // Shapes are meant to be drawn in list order. The other channels come first, so the current
    // channel's marks lie on top of their numbered boxes.
    for (int i = 0; i < static_cast<int>(channels.size()); ++i) {
        const Channel* c = channels[static_cast<std::size_t>(i)].get();
        if (i == current || !c) continue;
        const int x = waterfall_channel_x(wf, c->rx_freq);
        out.push_back(fill_shape(x - 5, 5, x + 6, bottom, kWaterfallWhite));
        out.push_back(line_shape(x, 0, x, 5, kWaterfallWhite));
        out.push_back(text_shape(x, 5, std::to_string(i), kWaterfallBlack, kWaterfallWhite, true));
    }

    if (const Channel* c = channel_at(channels, current)) {
        if (c->bandwidth != 0) {
            const int half = c->bandwidth >> 1;
            const int xl = waterfall_channel_x(wf, c->rx_freq - half);
            const int xr = waterfall_channel_x(wf, c->rx_freq + half);
            // A band 12 pixels wide or less gets no bracket, as the triangle of the receive
            // frequency already spans 10.
            if (xl + 12 < xr) {
                out.push_back(line_shape(xl, 0, xl, bottom, kWaterfallRed));
                out.push_back(line_shape(xr, 0, xr, bottom, kWaterfallRed));
                out.push_back(line_shape(xl, 5, xr, 5, kWaterfallRed));
            }
        }
        // The red transmit mark comes before the white receive mark, which covers it when both
        // frequencies are equal.
        if (c->tx_lock) {
            const int x = waterfall_channel_x(wf, c->tx_freq);
            if (x >= 0 && x <= w)
                out.push_back(triangle_shape(x, 0, x - 5, 5, x + 5, 5, kWaterfallRed, kWaterfallRed));
        }
        const int x = waterfall_channel_x(wf, c->rx_freq);
        if (x >= 0 && x <= w)
            out.push_back(triangle_shape(x, 0, x - 5, 5, x + 5, 5, kWaterfallWhite, kWaterfallWhite));
    }

    // The scroll boxes come last and cover ticks or markers that reach under them.
    out.push_back(fill_shape(0, 0, kScrollBox, bottom, kWaterfallWhite));
    out.push_back(fill_shape(w - kScrollBox, 0, w, bottom, kWaterfallWhite));
    out.push_back(triangle_shape(3, 7, 9, 1, 9, 13, kWaterfallBlack, kWaterfallBlack));
    out.push_back(triangle_shape(w - 4, 7, w - 10, 1, w - 10, 13, kWaterfallBlack, kWaterfallBlack));
    return out;
}

int32_t waterfall_tune_freq(const Waterfall& wf, int x) {
    // A captured pointer can leave the window; the bin under it stays inside the row.
    const int64_t column =
        std::clamp<int64_t>(static_cast<int64_t>(wf.view_offset) + x, 0, row_length(wf) - 1);
    // The inverse of the column mapping, with half a unit added for rounding: column 256 at
    // magnification 1 gives 16000, which is 1000 Hz.
    return static_cast<int32_t>((column * waterfall_zoom(wf.magnification).tune_k + 2048) >> 12);
}

void waterfall_activate(const WaterfallChannels& channels, int current) {
    if (Channel* c = channel_at(channels, current); c && c->tx_pane) c->tx_pane->set_focus();
}

WaterfallPointer waterfall_button_down(Waterfall& wf, const WaterfallChannels& channels, int current,
                                       WaterfallButton button, int x, int y) {
    WaterfallPointer r;
    const bool left = button == WaterfallButton::kLeft;
    // Mode 0 means that moving the pointer tunes, mode 1 that it drags the scale. Each press
    // starts in mode 0 and changes to 1 if it lands in the bar at the bottom.
    wf.drag_mode = 0;
    wf.last_x = x;
    wf.last_y = y;
    if (left) {
        wf.button_down = 1;
        r.capture = true;
    }
    if (y >= wf.height - kWaterfallBarHeight) wf.drag_mode = 1;

    if (wf.drag_mode == 0) {
        if (left) {
            tune(wf, channels, current, wf.last_x);
            r.scale_changed = true;
        }
    } else if (!left || (x > kScrollBox && x < wf.width - kScrollBox)) {
        // A right press anywhere in the bar comes here, a left press only between the scroll
        // boxes. A left press that hits no marker leaves mode 1 set, so moving the pointer
        // scrolls.
        const int n = marker_at(wf, channels, current, x);
        if (n >= 0) {
            if (left) {
                // The channel number is added to the command: channel 3 gives 17013. Clearing the
                // button state keeps the movement that follows from dragging the scale.
                r.command = kActivateCommand + n;
                wf.button_down = 0;
            } else {
                r.popup_channel = n;
            }
        }
    } else {  // a scroll box; holding the button then tunes
        wf.drag_mode = 0;
        // One press scrolls by a third of the window, to the right for the right box and to the
        // left for the left one.
        const int step = wf.width / 3;
        wf.view_offset += x > kScrollBox ? step : -step;
        clamp_scroll(wf);
        r.view_changed = true;
    }
    // Any press in the window, with either button, moves the focus to the transmit pane of the
    // channel passed as current.
    waterfall_activate(channels, current);
    return r;
}

WaterfallPointer waterfall_pointer_move(Waterfall& wf, const WaterfallChannels& channels, int current, int x,
                                        int y) {
    WaterfallPointer r;
    if (wf.button_down) {
        if (wf.drag_mode == 1) {
            wf.view_offset += wf.last_x - x;  // the spectrum follows the pointer
            clamp_scroll(wf);
            r.view_changed = true;
        } else {
            tune(wf, channels, current, wf.last_x);  // trails the pointer by one event
            r.scale_changed = true;
        }
    }
    // Updated after use, because both branches above need the position of the previous event.
    wf.last_x = x;
    wf.last_y = y;
    return r;
}

WaterfallPointer waterfall_button_up(Waterfall& wf, WaterfallButton button) {
    WaterfallPointer r;
    // Only the left button starts a capture, so releasing another one leaves a drag going.
    if (button != WaterfallButton::kLeft) return r;
    wf.button_down = 0;
    wf.drag_mode = 0;
    r.release = true;
    return r;
}

}  // namespace vantorelle

namespace vantorelle {

int waterfall_take_input_peak(Waterfall& wf) {
    // Reading starts a new measuring period: the next call reports the highest peak fed since this
    // one.
    const int peak = wf.input_peak;
    wf.input_peak = 0;
    return peak;
}

int32_t waterfall_signal_db(const Waterfall& wf, int32_t freq, int32_t half_width) {
    const int h = static_cast<int>(wf.line_db.size());
    // No line has been made yet.
    if (h < 2) return 0;
    // Bin k covers k × 4000 / h Hz: in 1/16 Hz, k = freq × h / 64000.
    const auto bin = [h](int64_t f) { return static_cast<int>(std::clamp<int64_t>(f * h / 64000, 1, h - 1)); };
    int32_t strongest = INT32_MIN;
    // The limits keep bin 0 out and the index inside the line. With 1024 bins, 1500 Hz is 24000 ×
    // 1024 / 64000 = bin 384.
    for (int k = bin(freq - half_width); k <= bin(freq + half_width); ++k)
        strongest = std::max(strongest, wf.line_db[static_cast<std::size_t>(k)]);
    // The median of the line stands for the noise floor, as a few strong signals hardly move it.
    // Finding it reorders the values, so it works on a copy. The result is in 1/65536 dB and not
    // below 0.
    std::vector<int32_t> sorted(wf.line_db.begin() + 1, wf.line_db.end());
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    return std::max(strongest - sorted[sorted.size() / 2], 0);
}

}  // namespace vantorelle
