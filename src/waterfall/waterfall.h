// The waterfall: spectrum lines of the captured audio (framing, Hann window, FFT, decibels, level and
// colour), a ring holding one row per visible pixel row, the scale bar as drawing primitives and the
// pointer logic that tunes and selects channels. Input: capture blocks, the client size, pointer events
// and the channel table; output by value (rows of colours, shapes, pointer results), no toolkit types.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantorelle {

class SettingsStore;
struct Channel;

using WaterfallChannels = std::array<std::unique_ptr<Channel>, 10>;

constexpr int kWaterfallBarHeight = 14;  // pixels of the scale bar under the spectrum
constexpr int kWaterfallPaletteSize = 187;
constexpr int kWaterfallMaxFft = 8192;
constexpr int kWaterfallFullRedrawEvery = 11;  // lines: every 11th line redraws the whole picture

// Colour values hold red in bits 0-7, green in bits 8-15, blue in bits 16-23.
using WaterfallColour = uint32_t;
constexpr WaterfallColour kWaterfallBlack = 0x000000;
constexpr WaterfallColour kWaterfallWhite = 0xFFFFFF;
constexpr WaterfallColour kWaterfallRed = 0x0000FF;

// One row of the Zoom table, selected by `magnification` 0..3.
struct WaterfallZoom {
    int fft_size;           // samples per frame; a row has fft_size / 2 pixels (bins)
    int32_t pixels_per_hz;  // × 65536
    int major_hz;           // major tick and label step
    int minor_hz;           // minor tick step
    int32_t tune_k;         // 1/16 Hz per pixel × 4096
};

// The host's window: told when the ring changes so it can convert and show rows.
class WaterfallView {
  public:
    virtual ~WaterfallView() = default;
    // A row was appended to the ring. `full` (every 11th line) asks for the whole picture and the scale
    // bar; otherwise the picture moves up one pixel and only the newest row is new.
    virtual void waterfall_line(bool full) = 0;
    // The ring was rebuilt empty (a zoom change): show everything again.
    virtual void waterfall_invalidate() = 0;
};

struct Waterfall {
    // Stored settings.
    int magnification = 1;    // 0..3: FFT size 1024 << magnification
    int speed = 1;            // 0..3: hop 2048, 1024, 512, 341 samples
    int threshold = 10;       // dB shown as the first palette colour
    int range = 75;           // dB over the palette when AVC is off
    int avc = 1;              // automatic level control on
    int64_t samples_fed = 0;  // samples given to waterfall_feed since start-up
    int input_peak = 0;       // largest |sample| fed since the host last took it (the level meter)
    std::vector<int32_t> line_db;  // the newest line's bins, dB × 65536 (the signal indicator)

    WaterfallView* view = nullptr;  // the host's window; attach after waterfall_init

    // Framing and spectrum.
    std::vector<int16_t> samples;  // kWaterfallMaxFft input samples waiting to be framed
    int sample_count = 0;          // samples held; negative: input samples still to skip
    int fft_size = 2048;
    std::vector<int32_t> power;    // kWaterfallMaxFft per-bin powers, then dB × 65536
    std::vector<int16_t> work_re;  // the frame being transformed
    std::vector<int16_t> work_im;
    int avg_count = 0;
    int avg_length = 1;     // spectra per line
    int32_t avc_level = 0;  // dB × 65536
    std::array<WaterfallColour, kWaterfallPaletteSize> palette{};
    int palette_size = kWaterfallPaletteSize;

    // Row ring: one row of fft_size / 2 colours per pixel row of the spectrum area, oldest at ring_write.
    std::vector<WaterfallColour> rows;
    int ring_size = 0;        // colour values; 0: no ring, no lines are computed
    int ring_write = 0;       // a multiple of the row length
    int ring_row_length = 0;  // fft_size / 2 when the ring was built
    int64_t lines = 0;        // lines appended since start-up

    // Client area and view.
    int width = 0;         // pixels
    int height = 0;        // pixels, scale bar included
    int view_offset = 0;   // bin shown at the left edge; 0..max(0, fft_size / 2 - width)
    int line_counter = 0;  // lines drawn since the last full redraw

    // Pointer gesture.
    int button_down = 0;  // the left button went down here and is not released
    int drag_mode = 0;    // 0: the gesture tunes; 1: it is on the scale bar
    int last_x = 0;
    int last_y = 0;
};

enum class WaterfallResize { kKeep, kClear };

// The input level meter: the peak magnitude (0..32768) fed since the last call, which restarts it.
int waterfall_take_input_peak(Waterfall& wf);
// How far the strongest bin within `half_width` (1/16 Hz) of `freq` stands above the newest line's
// median, in dB × 65536; 0 before the first line.
int32_t waterfall_signal_db(const Waterfall& wf, int32_t freq, int32_t half_width);

// Zoom and Speed tables; out-of-range values give the defaults (magnification 1, speed 1).
const WaterfallZoom& waterfall_zoom(int magnification);
int waterfall_hop(int speed);

// Zeroes the record, builds the palette, applies the defaults and the stored "Waterfall" values, sets
// the FFT size and allocates the sample and power buffers. There is no ring until waterfall_resize.
void waterfall_init(Waterfall& wf, const SettingsStore& store);
void waterfall_load_settings(Waterfall& wf, const SettingsStore& store);
void waterfall_save_settings(const Waterfall& wf, SettingsStore& store);

// Frames the captured samples with the hop of `speed`; every frame makes a line when the ring exists.
void waterfall_feed(Waterfall& wf, const int16_t* samples, int count);

// Rebuilds the ring for a client of width × height pixels (scale bar included). kKeep keeps the newest
// rows, kClear leaves the ring black. Clamps view_offset. 0 if the ring could not be allocated, else 1.
int waterfall_resize(Waterfall& wf, int width, int height, WaterfallResize mode);

// Magnification 0..3; others are ignored, as is the current size. With `apply` the ring is cleared and
// framing restarts with an empty sample buffer.
void waterfall_set_zoom(Waterfall& wf, int magnification, bool apply = true);
// These take effect with the next line.
void waterfall_set_speed(Waterfall& wf, int speed);
void waterfall_set_threshold(Waterfall& wf, int db);
void waterfall_set_range(Waterfall& wf, int db);
void waterfall_set_avc(Waterfall& wf, bool on);

// The radio and check marks of the Waterfall menu.
struct WaterfallMenuMarks {
    int zoom_command;   // 17000..17002 carries the radio mark; 0 for magnification 3 (no item)
    int speed_command;  // 17114..17117
    bool avc_checked;   // command 17162
};
WaterfallMenuMarks waterfall_menu_marks(const Waterfall& wf);

// One line's level step: with AVC, tracks the peak of bins 1..h-1 in avc_level and returns the span
// in whole dB (at least 4); without, the span is `range` (at least 1, so a range of 0 shows a step).
int32_t waterfall_level_span(Waterfall& wf, const int32_t* db, int h);
// Palette index of a bin of `db` (dB × 65536) for a threshold t (dB × 65536) and a span in dB.
int waterfall_palette_index(int64_t db, int64_t threshold_q16, int32_t span_db, int palette_size);

// Row geometry. The visible width is min(width, fft_size / 2); a spectrum pixel row y (0 oldest ..
// height - 15 newest) shows the visible width of a ring row from column view_offset.
int waterfall_visible_width(const Waterfall& wf);
int waterfall_spectrum_rows(const Waterfall& wf);
const WaterfallColour* waterfall_visible_row(const Waterfall& wf, int y);
// The whole newest row (fft_size / 2 colours), or null without a ring.
const WaterfallColour* waterfall_newest_row(const Waterfall& wf);

// Window x of a frequency in Hz, and of a channel frequency in 1/16 Hz.
int waterfall_hz_x(const Waterfall& wf, int hz);
int waterfall_channel_x(const Waterfall& wf, int32_t freq);

// A drawing primitive of the scale bar, in bar coordinates: y 0 is the bar's top row, y 14 its bottom
// edge. Fill: rectangle x0..x1-1 × y0..y1-1. Line: horizontal or vertical from (x0, y0) to (x1, y1),
// the end point excluded. Triangle: corners (x0, y0), (x1, y1), (x2, y2), outlined in `colour` and
// filled with `fill`. Text: `text` with its top-left corner at (x0, y0) or, `centred`, at
// (x0 - width / 2 + 1, y0) for its drawn width, in `colour` on an opaque `fill` background.
struct ScaleShape {
    enum Kind : uint8_t { kFill, kLine, kTriangle, kText };
    Kind kind = kFill;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    WaterfallColour colour = kWaterfallWhite;
    WaterfallColour fill = kWaterfallBlack;
    bool centred = false;
    std::string text;
};

// The scale bar for the client width: ticks and labels, other channels' markers, the current channel's
// bandwidth bracket, TX Lock and receive triangles, and the two scroll boxes, in drawing order.
std::vector<ScaleShape> waterfall_scale(const Waterfall& wf, const WaterfallChannels& channels, int current);

enum class WaterfallButton { kLeft, kRight };

// What the host does after a pointer event.
struct WaterfallPointer {
    bool scale_changed = false;  // redraw the scale bar (the current channel was retuned)
    bool view_changed = false;   // view_offset moved: redraw the whole picture
    bool capture = false;        // capture the pointer until the left button goes up
    bool release = false;        // release the capture
    int command = 0;             // a command number to post to the main window, or 0
    int popup_channel = -1;      // open the channel popup menu of this channel at the pointer
};

// Pointer events at client pixel (x, y). Tuning retunes the current channel (channel_retune); every
// button press then gives the keyboard focus to the current channel's transmit pane.
WaterfallPointer waterfall_button_down(Waterfall& wf, const WaterfallChannels& channels, int current,
                                       WaterfallButton button, int x, int y);
WaterfallPointer waterfall_pointer_move(Waterfall& wf, const WaterfallChannels& channels, int current, int x,
                                        int y);
WaterfallPointer waterfall_button_up(Waterfall& wf, WaterfallButton button);
// The waterfall window was activated: the current channel's transmit pane takes the keyboard focus.
void waterfall_activate(const WaterfallChannels& channels, int current);

// The frequency (1/16 Hz) of the bin under window column x, kept inside the row.
int32_t waterfall_tune_freq(const Waterfall& wf, int x);

}  // namespace vantorelle
