// The waterfall model: framing and line timing, overload marks, level mapping and palette, the row
// ring across resizes and zoom changes, the scale bar, pointer tuning and channel selection, settings.
#include "waterfall/waterfall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "channel/channel.h"
#include "fakes/fake_ports.h"

namespace vantorelle {
namespace {

// The waterfall model is driven without a window: the fixture initialises it from empty settings,
// open gives it a zoom, a speed and a size, and the tests feed it samples or pointer events.
// Finished lines come back through the view callback, where LineLog copies each row together with
// the sample count of that moment. Expectations are then stated as sample positions, palette
// entries or frequencies in 1/16 Hz. The size must be set before feeding, because the model makes
// no lines without a row ring. The channel tests add two open channels on an in-memory pane host.
constexpr double kPi = 3.14159265358979323846;

// Remembers when each line arrived, in samples fed so far.
struct LineLog : WaterfallView {
    // The log keeps a reference, so the waterfall has to live at least as long as the log.
    explicit LineLog(const Waterfall& wf) : wf(wf) {}
    void waterfall_line(bool full) override {
        at.push_back(wf.samples_fed);
        fulls.push_back(full);
        // The row is copied because the ring reuses its memory for later lines. Half the FFT size
        // is the row's full width, whatever part of it the client shows.
        const WaterfallColour* row = waterfall_newest_row(wf);
        rows.emplace_back(row, row + wf.fft_size / 2);
    }
    void waterfall_invalidate() override { ++invalidations; }

    const Waterfall& wf;
    std::vector<int64_t> at;
    std::vector<bool> fulls;
    std::vector<std::vector<WaterfallColour>> rows;
    int invalidations = 0;
};

// Each test gets a new waterfall with the defaults: zoom 1, speed 1, threshold 10, range 75 and
// the automatic level on.
class WaterfallTest : public ::testing::Test {
  protected:
    void SetUp() override { waterfall_init(wf, settings); }

    // Zoom and speed, a client exactly one row wide (unless given), and the line log attached.
    void open(int zoom, int speed, int width = 0, int rows = 20) {
        // The zoom comes first, since the default client width below is taken from the FFT size it
        // sets.
        waterfall_set_zoom(wf, zoom, false);
        waterfall_set_speed(wf, speed);
        ASSERT_EQ(waterfall_resize(wf, width ? width : wf.fft_size / 2, rows + kWaterfallBarHeight,
                                   WaterfallResize::kClear),
                  1);
        // Attached last, so that nothing the calls above do is logged.
        wf.view = &log;
    }

    // With single samples, samples_fed is exact when a line arrives. After a block it stands for
    // the whole block, even if the line was complete earlier.
    void feed_one_by_one(const std::vector<int16_t>& samples) {
        for (int16_t s : samples) waterfall_feed(wf, &s, 1);
    }

    void feed(const std::vector<int16_t>& samples) {
        waterfall_feed(wf, samples.data(), static_cast<int>(samples.size()));
    }

    // A tone on an exact bin of the current FFT size.
    std::vector<int16_t> tone(int bin, int count, double amplitude = 8000) const {
        // The frequency depends on wf.fft_size at the time of the call, so open has to come first.
        // Bin 384 of 2048 makes 384 whole cycles per frame, which is 1500 Hz.
        std::vector<int16_t> s(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            s[static_cast<std::size_t>(i)] =
                static_cast<int16_t>(amplitude * std::sin(2 * kPi * bin * i / wf.fft_size));
        return s;
    }

    // True when pixels 0, 3, 6 and so on hold the top palette colour. The pixels between them are
    // not looked at.
    bool dotted(const std::vector<WaterfallColour>& row) const {
        for (std::size_t i = 0; i < row.size(); i += 3)
            if (row[i] != wf.palette[kWaterfallPaletteSize - 1]) return false;
        return true;
    }

    MemorySettings settings;
    Waterfall wf;
    // Declared after wf, which it refers to, so it is destroyed first.
    LineLog log{wf};
};

// The first line needs a whole frame, 1024 << zoom samples. In the table the step follows from the
// speed alone: 2048 for speed 0, 1024 for 1 and 341 for 3.
struct FramingCase {
    int zoom;
    int speed;
    int64_t first;  // samples fed when the first line comes
    int64_t step;   // samples between lines
};

// GoogleTest finds this by argument-dependent lookup and prints it in failure messages. It has to
// stay in the namespace of its type.
void PrintTo(const FramingCase& c, std::ostream* os) {
    *os << "zoom " << c.zoom << " speed " << c.speed << " first " << c.first << " step " << c.step;
}

class WaterfallFraming : public WaterfallTest, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(WaterfallFraming, LinesComeOneHopApart) {
    const FramingCase c = GetParam();
    open(c.zoom, c.speed);
    // Silence is enough here, because a line's timing does not depend on what is heard.
    feed_one_by_one(std::vector<int16_t>(20000, 0));
    ASSERT_FALSE(log.at.empty());
    for (std::size_t k = 0; k < log.at.size(); ++k)
        EXPECT_EQ(log.at[k], c.first + static_cast<int64_t>(k) * c.step) << "line " << k;
    // At zoom 0 and speed 0 this is 1 + 18976 / 2048 = 10 lines; the division drops the unfinished
    // step.
    EXPECT_EQ(static_cast<int64_t>(log.at.size()), 1 + (20000 - c.first) / c.step);
    EXPECT_EQ(wf.lines, static_cast<int64_t>(log.at.size()));
}

INSTANTIATE_TEST_SUITE_P(ZoomAndSpeed, WaterfallFraming,
                         ::testing::Values(FramingCase{0, 0, 1024, 2048},  // hop beyond the frame
                                           FramingCase{2, 3, 4096, 341},   // 91.7 % overlap
                                           FramingCase{1, 1, 2048, 1024}, FramingCase{0, 3, 1024, 341},
                                           FramingCase{3, 0, 8192, 2048}),
                         [](const ::testing::TestParamInfo<FramingCase>& info) {
                             // The names must be unique, and GoogleTest allows just letters,
                             // digits and underscores in them.
                             return "zoom" + std::to_string(info.param.zoom) + "_speed" +
                                    std::to_string(info.param.speed);
                         });

TEST_F(WaterfallTest, EveryEleventhLineAsksForAFullRedraw) {
    open(0, 1);
    // Frame and hop are both 1024 samples, so 23 of them make exactly 23 lines.
    feed(std::vector<int16_t>(1024 * 23, 0));
    ASSERT_EQ(log.fulls.size(), 23u);
    for (std::size_t k = 0; k < log.fulls.size(); ++k) EXPECT_EQ(log.fulls[k], k == 10 || k == 21) << k;
}

// One overload sample in silence, and the lines whose frame contains it.
struct SpikeCase {
    int zoom;
    int speed;
    int position;             // sample index of the overload
    std::vector<int> dotted;  // lines that must carry the overload dots
    int lines;                // lines to look at
};

void PrintTo(const SpikeCase& c, std::ostream* os) {
    *os << "zoom " << c.zoom << " speed " << c.speed << " overload at " << c.position;
}

class WaterfallSpikeFraming : public WaterfallTest, public ::testing::WithParamInterface<SpikeCase> {};

// Which samples a line is made of shows in where an overload sample leaves its dots.
TEST_P(WaterfallSpikeFraming, OverloadMarksTheLinesWhoseFrameHoldsIt) {
    const SpikeCase c = GetParam();
    open(c.zoom, c.speed);
    std::vector<int16_t> s(40000, 0);
    s[static_cast<std::size_t>(c.position)] = 32767;
    feed(s);
    // Stops the test before the loop can index past the logged rows.
    ASSERT_GE(static_cast<int>(log.rows.size()), c.lines);
    for (int k = 0; k < c.lines; ++k) {
        const bool expected = std::find(c.dotted.begin(), c.dotted.end(), k) != c.dotted.end();
        EXPECT_EQ(dotted(log.rows[static_cast<std::size_t>(k)]), expected) << "line " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, WaterfallSpikeFraming,
    ::testing::Values(SpikeCase{0, 0, 1500, {}, 6},   // between two frames: skipped
                      SpikeCase{0, 0, 2047, {}, 6},   // the last skipped sample
                      SpikeCase{0, 0, 2048, {1}, 6},  // the first sample of the second frame
                      SpikeCase{0, 0, 3071, {1}, 6},  // its last
                      SpikeCase{2, 3, 4096, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 16}),
    [](const ::testing::TestParamInfo<SpikeCase>& info) {
        return "zoom" + std::to_string(info.param.zoom) + "_speed" + std::to_string(info.param.speed) +
               "_at" + std::to_string(info.param.position);
    });

// The pair holds the sample value and whether it counts as an overload.
class WaterfallOverload : public WaterfallTest, public ::testing::WithParamInterface<std::pair<int, bool>> {};

TEST_P(WaterfallOverload, FullScaleSamplesDotEveryThirdPixel) {
    const auto [value, expected] = GetParam();
    open(0, 1);
    // Exactly one frame with a moderate tone, of which one sample is replaced, so that sample
    // alone decides about the dots.
    std::vector<int16_t> s = tone(40, 1024, 3000);
    s[512] = static_cast<int16_t>(value);
    feed(s);
    ASSERT_EQ(log.rows.size(), 1u);
    const std::vector<WaterfallColour>& row = log.rows[0];
    EXPECT_EQ(dotted(row), expected);
    if (expected) {  // the pixels between the dots keep the spectrum
        int magenta_between = 0;
        // Looks at pixels 1, 4, 7 and so on. 186 is the top palette index, the colour of the dots,
        // so a match would mean that the dots had spread.
        for (std::size_t i = 1; i < row.size(); i += 3) magenta_between += row[i] == wf.palette[186];
        EXPECT_EQ(magenta_between, 0);
    }
}

// The limit is a magnitude of 32767, with -32768 included; 32766 of either sign passes as ordinary
// sound.
INSTANTIATE_TEST_SUITE_P(Values, WaterfallOverload,
                         ::testing::Values(std::pair{-32768, true}, std::pair{-32767, true},
                                           std::pair{32767, true}, std::pair{32766, false},
                                           std::pair{-32766, false}),
                         [](const ::testing::TestParamInfo<std::pair<int, bool>>& info) {
                             // A minus sign is not allowed in a test name, so the sign is spelled
                             // out.
                             const int v = info.param.first;
                             return (v < 0 ? "minus" : "plus") + std::to_string(v < 0 ? -v : v);
                         });

TEST_F(WaterfallTest, ToneLandsOnItsBin) {
    open(1, 1);
    // With the automatic level off, the fixed default range applies: 10 dB and below is black and
    // 85 dB the top colour, whatever the peak of the line.
    waterfall_set_avc(wf, false);
    feed(tone(384, 2048));  // 1500 Hz at 3.90625 Hz per bin
    ASSERT_EQ(log.rows.size(), 1u);
    const std::vector<WaterfallColour>& row = log.rows[0];
    const int top = kWaterfallPaletteSize - 1;
    std::size_t brightest = 0;
    int best = -1;
    for (std::size_t i = 0; i < row.size(); ++i) {
        // Finds the lowest index with the pixel's colour. Since a later pixel has to be strictly
        // brighter to win, the leftmost of equal ones is kept.
        int k = 0;
        while (k < top && wf.palette[static_cast<std::size_t>(k)] != row[i]) ++k;
        if (k > best) best = k, brightest = i;
    }
    EXPECT_EQ(brightest, 384u);
    // Bin 100 is far from the tone and has to stay at the lowest colour.
    EXPECT_EQ(row[100], wf.palette[0]);
}

TEST_F(WaterfallTest, SilenceLetsTheAutomaticLevelDecayToItsFloor) {
    open(0, 1);
    // With a threshold of 0 the span below comes from the level alone.
    waterfall_set_threshold(wf, 0);
    feed(tone(60, 1024 * 4, 16000));
    const int32_t loud = wf.avc_level;
    // avc_level is in dB times 65536, so this means more than 40 dB.
    EXPECT_GT(loud, 40 * 65536);
    // 300 lines, each taking a sixteenth off the level, are more than enough: (15/16)^300 is about
    // 4e-9.
    feed(std::vector<int16_t>(1024 * 300, 0));
    EXPECT_LT(wf.avc_level, 16);  // level - level/16 stops moving below 16
    const std::vector<int32_t> silent(512, 0);
    // With a level of practically 0 dB the span is still 4 dB.
    EXPECT_EQ(waterfall_level_span(wf, silent.data(), 512), 4);
}

// The automatic level, line by line, in the worked numbers: a peak of 80 dB at threshold 10 sets the
// level to 9/8 of the peak, 90 dB, at once, and the span to 80 dB; lower peaks let it decay by a
// sixteenth of the distance per line. Bin 0 never counts, and the peak is never below 0 dB.
TEST_F(WaterfallTest, AutomaticLevelAttacksAtOnceAndDecaysBySixteenths) {
    // The fields are set directly. From here on the order of the table matters, because each entry
    // starts from the level the one before it left.
    wf.avc = 1;
    wf.threshold = 10;
    constexpr int32_t dB = 65536;
    // The span is the level less the threshold of 10 dB, rounded to the nearest: 84.375 gives 74.
    // In the third entry a 40 dB peak aims at 45, so 84.375 - 84.375 / 16 + 45 / 16 is about
    // 81.91, which gives 72.
    const struct {
        const char* what;
        int32_t bin0, peak;  // dB × 65536; the peak sits in the last bin
        int32_t level;       // avc_level afterwards
        int32_t span;        // dB
    } lines[] = {
        {"80 dB peak", 120 * dB, 80 * dB, 90 * dB, 80},
        {"silence", 0, 0, 90 * dB - 90 * dB / 16, 74},  // 84.375 dB
        {"40 dB peak", 0, 40 * dB, 5529600 - 5529600 / 16 + 45 * dB / 16, 72},
        // The shift comes before the multiplication: the low three bits of the peak are lost.
        {"80 dB and 7 units", 0, 80 * dB + 7, 90 * dB, 80},
        {"negative bins", 0, -20 * dB, 90 * dB - 90 * dB / 16, 74},
    };
    for (const auto& line : lines) {
        // The filler of -30 dB lies below each peak in the table. With the peak in the last bin, a
        // search that ended one bin early would miss it.
        std::vector<int32_t> db(512, -30 * dB);
        db[0] = line.bin0;
        db[511] = line.peak;
        EXPECT_EQ(waterfall_level_span(wf, db.data(), 512), line.span) << line.what;
        EXPECT_EQ(wf.avc_level, line.level) << line.what;
    }
    // A threshold above the level leaves the floor of 4 dB.
    wf.threshold = 80;
    // The last entry left 84.375 dB. Another silent line lowers that to about 79.1, which is below
    // the threshold of 80, so the plain difference would be negative.
    std::vector<int32_t> quiet(512, 0);
    EXPECT_EQ(waterfall_level_span(wf, quiet.data(), 512), 4);
}

// A level in dB and the palette index it must get at the given range, with the threshold at 10 dB.
struct LevelCase {
    int range;
    double db;
    int index;
};

void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << "range " << c.range << " at " << c.db << " dB";
}

class WaterfallLevels : public WaterfallTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(WaterfallLevels, FixedRangeSpreadsThePaletteAboveTheThreshold) {
    const LevelCase c = GetParam();
    // In fixed mode the span comes from the range setting, so silent bins are enough for the call.
    wf.avc = 0;
    wf.threshold = 10;
    wf.range = c.range;
    const std::vector<int32_t> db(4, 0);
    const int32_t span = waterfall_level_span(wf, db.data(), 4);
    const int64_t value = std::llround(c.db * 65536);
    // Levels outside the range are clamped to the ends of the palette: with a range of 75, both 9
    // and -30 dB give 0 and 120 dB gives 186. Halfway up, 47.5 dB gives 94.
    EXPECT_EQ(waterfall_palette_index(value, 10 * 65536, span, kWaterfallPaletteSize), c.index);
}

INSTANTIATE_TEST_SUITE_P(Mapping, WaterfallLevels,
                         ::testing::Values(LevelCase{75, 10, 0}, LevelCase{75, 85, 186},
                                           LevelCase{75, 47.5, 94}, LevelCase{75, 9, 0},
                                           LevelCase{75, 120, 186}, LevelCase{75, -30, 0},
                                           LevelCase{0, 9, 0},  // a range of 0 shows a step
                                           LevelCase{0, 11, 186}),
                         [](const ::testing::TestParamInfo<LevelCase>& info) {
                             // Tenths are used to build a name without a minus sign or a decimal
                             // point: 47.5 becomes range75_at47_5dB and -30 becomes
                             // range75_minus30dB.
                             const long tenths = std::lround(info.param.db * 10);
                             const long size = tenths < 0 ? -tenths : tenths;
                             return "range" + std::to_string(info.param.range) +
                                    (tenths < 0 ? "_minus" : "_at") + std::to_string(size / 10) +
                                    (size % 10 ? "_" + std::to_string(size % 10) : "") + "dB";
                         });

TEST_F(WaterfallTest, PaletteRampsMeetWhereExpected) {
    struct Entry {
        int index, r, g, b;
    };
    // The entries stand on both sides of each joint between ramps. The first ramp has 32 colours
    // and the five others 31 each, 187 in all. Indices 62 and 63 are the same colour, as are 124
    // and 125, so a colour does not always tell its index.
    const Entry entries[] = {{0, 0, 0, 0},       {31, 0, 0, 248},  {32, 0, 8, 248},  {62, 0, 248, 248},
                             {63, 0, 248, 248},  {93, 0, 248, 8},  {94, 8, 248, 0},  {124, 248, 248, 0},
                             {125, 248, 248, 0}, {155, 248, 8, 0}, {156, 248, 0, 8}, {186, 248, 0, 248}};
    // Red is in the low byte, then green, then blue.
    for (const Entry& e : entries)
        EXPECT_EQ(wf.palette[static_cast<std::size_t>(e.index)],
                  static_cast<WaterfallColour>(e.r | (e.g << 8) | (e.b << 16)))
            << e.index;
    EXPECT_EQ(wf.palette_size, 187);
}

TEST_F(WaterfallTest, WindowWiderThanTheRowShowsItAtTheLeft) {
    open(0, 1, 640);
    // The row has 512 bins, so the 128 pixels to its right show no spectrum.
    EXPECT_EQ(waterfall_visible_width(wf), 512);
    const WaterfallChannels channels{};
    // A press near the right edge of the client, past the end of the row. The whole row is visible
    // already, so the view has nowhere to go.
    waterfall_button_down(wf, channels, -1, WaterfallButton::kLeft, 635, wf.height - 5);
    EXPECT_EQ(wf.view_offset, 0);
}

TEST_F(WaterfallTest, ScrollBoxesMoveAThirdAndStopAtTheEnds) {
    open(2, 1, 640);  // rows of 2048 bins
    const WaterfallChannels channels{};
    const int bar = wf.height - 5;
    // Each press is followed by a release, so that no button is still held when the next one
    // starts.
    auto press = [&](int x) {
        const WaterfallPointer p = waterfall_button_down(wf, channels, -1, WaterfallButton::kLeft, x, bar);
        waterfall_button_up(wf, WaterfallButton::kLeft);
        return p;
    };
    EXPECT_TRUE(press(630).view_changed);
    // 640 / 3 = 213 bins per press.
    EXPECT_EQ(wf.view_offset, 213);
    // The limit is 2048 - 640 = 1408. Eight more steps of 213 would go beyond it, so the last ones
    // are cut short.
    for (int i = 0; i < 8; ++i) press(639);
    EXPECT_EQ(wf.view_offset, 2048 - 640);
    press(14);
    EXPECT_EQ(wf.view_offset, 2048 - 640 - 213);
    // 1195 bins are left, which takes six presses; the rest must not take the offset below 0.
    for (int i = 0; i < 10; ++i) press(0);
    EXPECT_EQ(wf.view_offset, 0);

    // The resize clamp uses the width rounded up to whole 4-pixel groups.
    for (int i = 0; i < 8; ++i) press(639);
    // 641 rounds up to 644, so the limit falls from 1408 to 1404, and the view, which stood at the
    // old limit, is pulled back.
    waterfall_resize(wf, 641, wf.height, WaterfallResize::kKeep);
    EXPECT_EQ(wf.view_offset, 2048 - 644);
}

TEST_F(WaterfallTest, DraggingTheBarScrollsTheSpectrumWithThePointer) {
    open(2, 1, 640);
    const WaterfallChannels channels{};
    const int bar = wf.height - 5;
    waterfall_button_down(wf, channels, -1, WaterfallButton::kLeft, 300, bar);
    // The spectrum follows the pointer: 100 pixels to the left bring bins 100 further right into
    // view.
    EXPECT_TRUE(waterfall_pointer_move(wf, channels, -1, 200, bar).view_changed);
    EXPECT_EQ(wf.view_offset, 100);
    // 300 pixels to the right would take the offset from 100 to -200; it stops at 0.
    waterfall_pointer_move(wf, channels, -1, 500, bar);
    EXPECT_EQ(wf.view_offset, 0);
    waterfall_button_up(wf, WaterfallButton::kLeft);
    // Once the button is up, moving over the bar has no effect.
    EXPECT_FALSE(waterfall_pointer_move(wf, channels, -1, 100, bar).view_changed);
}

// Channel 0 current at 1500 Hz, channel 3 open at 1000 Hz; rows of 1024 bins shown whole.
class WaterfallChannelsTest : public WaterfallTest {
  protected:
    void SetUp() override {
        // The base must run first: open works on an initialised waterfall.
        WaterfallTest::SetUp();
        open(1, 1, 1024);
        for (int n : {0, 3}) {
            auto c = std::make_unique<Channel>();
            c->index = n;
            TextPane* rx = nullptr;
            TextPane* tx = nullptr;
            panes.create_panes(*c, rx, tx);
            c->rx_pane = rx;
            c->tx_pane = tx;
            channels[static_cast<std::size_t>(n)] = std::move(c);
        }
        // Frequencies are in 1/16 Hz, so 16000 is 1000 Hz.
        channels[3]->rx_freq = channels[3]->tx_freq = 16000;
    }

    Channel& current() { return *channels[0]; }
    // A height inside the scale bar, where a press selects or scrolls and does not tune.
    int bar() const { return wf.height - 7; }

    // Declared before the channels and so destroyed after them, since they point at its panes.
    MemoryPaneHost panes;
    WaterfallChannels channels{};
};

// What a press at a given distance from the marker must return: a command for the left button, a
// channel for a popup menu for the right. 0 and -1 mean neither.
struct MarkerCase {
    WaterfallButton button;
    int dx;  // from the marker of channel 3
    int command;
    int popup;
};

void PrintTo(const MarkerCase& c, std::ostream* os) {
    *os << (c.button == WaterfallButton::kLeft ? "left" : "right") << " at marker " << std::showpos << c.dx;
}

class WaterfallMarkers : public WaterfallChannelsTest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(WaterfallMarkers, ClickNearAnotherChannelsMarkerSelectsIt) {
    const MarkerCase c = GetParam();
    // 1000 Hz at 3.90625 Hz per pixel is column 256.
    const int marker = waterfall_channel_x(wf, 16000);
    ASSERT_EQ(marker, 256);
    const WaterfallPointer p = waterfall_button_down(wf, channels, 0, c.button, marker + c.dx, bar());
    EXPECT_EQ(p.command, c.command);
    EXPECT_EQ(p.popup_channel, c.popup);
    EXPECT_EQ(current().rx_freq, kDefaultFrequency);  // the bar never tunes
    // The focus ends in the current channel's transmit pane in all these cases, also when the
    // press hits no marker.
    EXPECT_EQ(panes.focused(), panes.tx_pane(current()));
    // After a selection the held button neither tunes nor scrolls.
    waterfall_pointer_move(wf, channels, 0, marker + c.dx + 40, bar());
    EXPECT_EQ(current().rx_freq, kDefaultFrequency);
    EXPECT_EQ(wf.view_offset, 0);
}

// The reach is 6 pixels to either side; at 7 the press misses.
INSTANTIATE_TEST_SUITE_P(Reach, WaterfallMarkers,
                         ::testing::Values(MarkerCase{WaterfallButton::kLeft, 0, 17013, -1},
                                           MarkerCase{WaterfallButton::kLeft, 6, 17013, -1},
                                           MarkerCase{WaterfallButton::kLeft, -6, 17013, -1},
                                           MarkerCase{WaterfallButton::kLeft, 7, 0, -1},
                                           MarkerCase{WaterfallButton::kLeft, -7, 0, -1},
                                           MarkerCase{WaterfallButton::kRight, 6, 0, 3},
                                           MarkerCase{WaterfallButton::kRight, -7, 0, -1}),
                         [](const ::testing::TestParamInfo<MarkerCase>& info) {
                             const int dx = info.param.dx;
                             return std::string(info.param.button == WaterfallButton::kLeft ? "left"
                                                                                            : "right") +
                                    (dx < 0 ? "_minus" : "_plus") + std::to_string(dx < 0 ? -dx : dx);
                         });

// A press right on the marker returns no command when the channel is already the current one.
TEST_F(WaterfallChannelsTest, TheCurrentChannelsOwnMarkerIsNotSelectable) {
    const int x = waterfall_channel_x(wf, current().rx_freq);
    const WaterfallPointer p = waterfall_button_down(wf, channels, 0, WaterfallButton::kLeft, x, bar());
    EXPECT_EQ(p.command, 0);
}

// A press at x in a view scrolled by view_offset, and the frequency it must give.
struct TuneCase {
    int zoom;
    int view_offset;
    int x;
    int32_t freq;  // 1/16 Hz: column × 8000 / FFT size × 16
};

void PrintTo(const TuneCase& c, std::ostream* os) {
    *os << "zoom " << c.zoom << " offset " << c.view_offset << " x " << c.x;
}

class WaterfallTuning : public WaterfallChannelsTest, public ::testing::WithParamInterface<TuneCase> {};

TEST_P(WaterfallTuning, ClickTunesToTheBinUnderThePointer) {
    const TuneCase c = GetParam();
    waterfall_set_zoom(wf, c.zoom);
    waterfall_resize(wf, 512, wf.height, WaterfallResize::kKeep);
    // Set after the resize, because the resize clamps the offset.
    wf.view_offset = c.view_offset;
    const WaterfallPointer p = waterfall_button_down(wf, channels, 0, WaterfallButton::kLeft, c.x, 10);
    EXPECT_TRUE(p.scale_changed);
    EXPECT_TRUE(p.capture);
    // Without a transmit lock both frequencies follow the click.
    EXPECT_EQ(current().rx_freq, c.freq);
    EXPECT_EQ(current().tx_freq, c.freq);
}

// The tuned column is offset plus x, so 500 + 268 = 768 at zoom 2 gives 768 * 8000 / 4096 = 1500
// Hz, or 24000. Columns outside the row are clamped: -40 counts as 0, and 600 as the last one,
// 511, where each column is worth 7.8125 * 16 = 125 units.
INSTANTIATE_TEST_SUITE_P(Zooms, WaterfallTuning,
                         ::testing::Values(TuneCase{0, 0, 192, 24000}, TuneCase{1, 0, 384, 24000},
                                           TuneCase{2, 500, 268, 24000}, TuneCase{3, 1000, 536, 24000},
                                           TuneCase{1, 0, 1, 63},   // 3.90625 Hz rounds to 62.5 → 63
                                           TuneCase{0, 0, -40, 0},  // a captured pointer left of the row
                                           TuneCase{0, 0, 600, 511 * 125}),
                         [](const ::testing::TestParamInfo<TuneCase>& info) {
                             const int x = info.param.x;
                             return "zoom" + std::to_string(info.param.zoom) + "_offset" +
                                    std::to_string(info.param.view_offset) + (x < 0 ? "_x_minus" : "_x") +
                                    std::to_string(x < 0 ? -x : x);
                         });

TEST_F(WaterfallChannelsTest, TxLockKeepsTheTransmitFrequency) {
    current().tx_lock = true;
    current().tx_freq = 20000;
    // Column 512 is 2000 Hz, or 32000 units.
    waterfall_button_down(wf, channels, 0, WaterfallButton::kLeft, 512, 10);
    EXPECT_EQ(current().rx_freq, 32000);
    EXPECT_EQ(current().tx_freq, 20000);
    bool red_triangle_at_tx = false;
    // With the two frequencies apart, the scale marks the transmit one with a red triangle, here
    // at 1250 Hz or column 320.
    for (const ScaleShape& s : waterfall_scale(wf, channels, 0))
        red_triangle_at_tx |= s.kind == ScaleShape::kTriangle && s.fill == kWaterfallRed &&
                              s.x0 == waterfall_channel_x(wf, 20000);
    EXPECT_TRUE(red_triangle_at_tx);
}

// The press tunes at once, and each move then applies the position of the event before it. So the
// move to 300 tunes to 200, and 300 itself is never applied, because the button goes up before
// another move.
TEST_F(WaterfallChannelsTest, DragTuningTrailsThePointerByOneEvent) {
    waterfall_button_down(wf, channels, 0, WaterfallButton::kLeft, 100, 10);
    EXPECT_EQ(current().rx_freq, waterfall_tune_freq(wf, 100));
    waterfall_pointer_move(wf, channels, 0, 200, 10);
    EXPECT_EQ(current().rx_freq, waterfall_tune_freq(wf, 100));
    waterfall_pointer_move(wf, channels, 0, 300, 10);
    EXPECT_EQ(current().rx_freq, waterfall_tune_freq(wf, 200));
    EXPECT_TRUE(waterfall_button_up(wf, WaterfallButton::kLeft).release);
    waterfall_pointer_move(wf, channels, 0, 400, 10);
    EXPECT_EQ(current().rx_freq, waterfall_tune_freq(wf, 200));
}

TEST_F(WaterfallChannelsTest, RightClickInTheSpectrumDoesNothing) {
    const WaterfallPointer p = waterfall_button_down(wf, channels, 0, WaterfallButton::kRight, 512, 10);
    EXPECT_FALSE(p.capture || p.scale_changed || p.view_changed);
    EXPECT_EQ(p.command, 0);
    EXPECT_EQ(current().rx_freq, kDefaultFrequency);
    // The right button was never released, so this also shows that its press began no drag.
    waterfall_pointer_move(wf, channels, 0, 600, 10);
    EXPECT_EQ(current().rx_freq, kDefaultFrequency);
}

TEST_F(WaterfallChannelsTest, ScaleBarMarksTicksChannelsAndBandwidth) {
    waterfall_set_zoom(wf, 0);  // 7.8125 Hz per pixel: 500 Hz every 64 pixels
    waterfall_resize(wf, 512, wf.height, WaterfallResize::kKeep);
    current().bandwidth = 8000;  // 500 Hz
    channels[3]->index = 3;
    const std::vector<ScaleShape> shapes = waterfall_scale(wf, channels, 0);

    std::vector<std::pair<int, std::string>> labels;
    int minor = 0;
    std::vector<int> red_lines;
    std::vector<int> white_triangles;
    // Points into shapes, so that vector has to stay unchanged while this is used.
    const ScaleShape* digit = nullptr;
    for (const ScaleShape& s : shapes) {
        // The two kinds of text are told apart by centring: frequency labels start at their tick,
        // a channel's digit is centred on its marker.
        if (s.kind == ScaleShape::kText && !s.centred) labels.emplace_back(s.x0, s.text);
        if (s.kind == ScaleShape::kText && s.centred) digit = &s;
        if (s.kind == ScaleShape::kLine && s.y1 == 2) ++minor;
        // Vertical red lines are the edges of the current channel's bandwidth.
        if (s.kind == ScaleShape::kLine && s.colour == kWaterfallRed && s.x0 == s.x1)
            red_lines.push_back(s.x0);
        if (s.kind == ScaleShape::kTriangle && s.fill == kWaterfallWhite) white_triangles.push_back(s.x0);
    }
    ASSERT_EQ(labels.size(), 8u);
    for (int k = 0; k < 8; ++k) {
        // 500 Hz / 7.8125 Hz per pixel = 64 pixels from label to label.
        EXPECT_EQ(labels[static_cast<std::size_t>(k)].first, 64 * k);
        EXPECT_EQ(labels[static_cast<std::size_t>(k)].second, std::to_string(500 * k));
    }
    EXPECT_EQ(minor, 40);  // 0..3900 Hz
    ASSERT_NE(digit, nullptr);
    EXPECT_EQ(digit->text, "3");
    // 1000 / 7.8125 = 128, the column of channel 3.
    EXPECT_EQ(digit->x0, 128);
    EXPECT_EQ(digit->colour, kWaterfallBlack);
    EXPECT_EQ(red_lines, (std::vector<int>{160, 224}));  // 1250 and 1750 Hz
    // 1500 Hz is column 192. A single white triangle is expected: channel 3 has its digit instead.
    EXPECT_EQ(white_triangles, (std::vector<int>{192}));
    // Being last in the list, the scroll box is drawn over any tick or label that reaches under
    // it.
    EXPECT_EQ(shapes.back().kind, ScaleShape::kTriangle);  // the right scroll box's arrow
    EXPECT_EQ(shapes.back().x0, 512 - 4);

    current().bandwidth = 500;  // 31.25 Hz: too narrow for a bracket
    for (const ScaleShape& s : waterfall_scale(wf, channels, 0)) EXPECT_NE(s.colour, kWaterfallRed);
}

TEST_F(WaterfallTest, ResizeKeepsTheNewestRowsInOrder) {
    open(0, 1, 512, 5);
    // Seven lines in a ring of five rows make it wrap, and the different tones make the rows
    // distinguishable.
    for (int k = 0; k < 7; ++k) feed(tone(20 + 30 * k, 1024));
    ASSERT_EQ(log.rows.size(), 7u);
    // Copies the picture from the top row down, so the newest line comes last.
    auto screen = [&] {
        std::vector<std::vector<WaterfallColour>> out;
        for (int y = 0; y < waterfall_spectrum_rows(wf); ++y) {
            const WaterfallColour* r = waterfall_visible_row(wf, y);
            out.emplace_back(r, r + 512);
        }
        return out;
    };
    const std::vector<WaterfallColour> black(512, 0);

    // Shrinking drops the oldest rows.
    waterfall_resize(wf, 512, 3 + kWaterfallBarHeight, WaterfallResize::kKeep);
    EXPECT_EQ(screen(), (std::vector{log.rows[4], log.rows[5], log.rows[6]}));

    waterfall_resize(wf, 512, 6 + kWaterfallBarHeight, WaterfallResize::kKeep);
    // Rows lost by shrinking do not come back: the added ones are black and stand on top, so the
    // newest line stays at the bottom.
    EXPECT_EQ(screen(), (std::vector{black, black, black, log.rows[4], log.rows[5], log.rows[6]}));

    feed(tone(250, 1024));  // the next line goes under the kept ones
    EXPECT_EQ(screen().back(), log.rows.back());
    // The picture has moved up by one, so row 3 now holds what row 4 held.
    EXPECT_EQ(screen()[3], log.rows[5]);

    waterfall_resize(wf, 300, 6 + kWaterfallBarHeight, WaterfallResize::kKeep);  // width alone: same ring
    EXPECT_EQ(screen()[5][0], log.rows.back()[0]);
}

TEST_F(WaterfallTest, ZoomChangeClearsThePictureAndRestartsFraming) {
    open(0, 1, 512, 5);
    // Three lines and 500 samples of a fourth frame. The zoom change must discard that rest, or
    // the next line would come after 3596 samples.
    feed(tone(40, 1024 * 3 + 500));
    ASSERT_EQ(log.rows.size(), 3u);
    waterfall_set_zoom(wf, 2);
    EXPECT_EQ(log.invalidations, 1);
    EXPECT_EQ(wf.fft_size, 4096);
    // The size counts pixels: 2048 per row times the 5 rows kept from before.
    EXPECT_EQ(wf.ring_size, 2048 * 5);
    EXPECT_EQ(wf.sample_count, 0);
    for (WaterfallColour c : wf.rows) ASSERT_EQ(c, 0u);
    const int64_t before = wf.samples_fed;
    feed(std::vector<int16_t>(4096, 0));
    ASSERT_EQ(log.at.size(), 4u);
    EXPECT_EQ(log.at.back(), before + 4096);
    waterfall_set_zoom(wf, 2);  // the same size: nothing happens
    waterfall_set_zoom(wf, 4);  // no such zoom
    EXPECT_EQ(log.invalidations, 1);
}

TEST_F(WaterfallTest, WithoutARingFramingGoesOnButNoLinesAreMade) {
    // open is not used, so the waterfall has never been given a size and has no ring.
    wf.view = &log;
    feed(std::vector<int16_t>(10000, 0));
    EXPECT_TRUE(log.at.empty());
    waterfall_resize(wf, 1024, 10 + kWaterfallBarHeight, WaterfallResize::kKeep);
    // 1024 samples are half a frame at the default zoom. They complete a line only because framing
    // went on during the first 10000 samples: one falls due at 10240.
    feed(std::vector<int16_t>(1024, 0));
    ASSERT_EQ(log.at.size(), 1u);
    EXPECT_EQ(log.at[0], 11024);  // the frame was already under way
}

TEST_F(WaterfallTest, AClientShorterThanTheBarHasNoRing) {
    open(0, 1, 512, 5);
    // 10 pixels are less than the bar's height, which leaves no room for spectrum rows. The ring
    // that open made must go as well.
    waterfall_resize(wf, 512, 10, WaterfallResize::kKeep);
    feed(std::vector<int16_t>(4096, 0));
    EXPECT_TRUE(log.at.empty());
    EXPECT_EQ(waterfall_newest_row(wf), nullptr);
}

TEST(WaterfallSettings, StoredValuesAreReadAndWrittenBack) {
    MemorySettings store;
    // Each value differs from its default, so reading it cannot be mistaken for falling back.
    store.set_dword("Waterfall", "Magnification", 2);
    store.set_dword("Waterfall", "Speed", 3);
    store.set_dword("Waterfall", "Threshold", 20);
    store.set_dword("Waterfall", "Range", 40);
    store.set_dword("Waterfall", "AVC", 0);
    Waterfall wf;
    waterfall_init(wf, store);
    // 1024 << 2 = 4096.
    EXPECT_EQ(wf.fft_size, 4096);
    EXPECT_EQ(wf.speed, 3);
    EXPECT_EQ(wf.threshold, 20);
    EXPECT_EQ(wf.range, 40);
    EXPECT_EQ(wf.avc, 0);
    const WaterfallMenuMarks marks = waterfall_menu_marks(wf);
    EXPECT_EQ(marks.zoom_command, 17002);
    EXPECT_EQ(marks.speed_command, 17117);
    EXPECT_FALSE(marks.avc_checked);

    // Written to an empty store, so a key that is not saved shows up as a difference.
    MemorySettings saved;
    waterfall_save_settings(wf, saved);
    for (const char* name : {"Magnification", "Speed", "Threshold", "Range", "AVC"})
        EXPECT_EQ(saved.get_dword("Waterfall", name), store.get_dword("Waterfall", name)) << name;
}

TEST(WaterfallSettings, DefaultsAndOutOfRangeZoomOrSpeed) {
    MemorySettings empty;
    Waterfall wf;
    waterfall_init(wf, empty);
    EXPECT_EQ(wf.magnification, 1);
    EXPECT_EQ(wf.fft_size, 2048);
    EXPECT_EQ(wf.speed, 1);
    EXPECT_EQ(wf.threshold, 10);
    EXPECT_EQ(wf.range, 75);
    EXPECT_EQ(wf.avc, 1);
    EXPECT_TRUE(waterfall_menu_marks(wf).avc_checked);

    MemorySettings odd;
    odd.set_dword("Waterfall", "Magnification", 7);
    // Read as a signed 32-bit number this is -1, so it tests the lower end, while the 7 above
    // tests the upper one.
    odd.set_dword("Waterfall", "Speed", 0xFFFFFFFFu);
    waterfall_init(wf, odd);
    // Both fall back to the default of 1; they are not clamped to the nearest valid value.
    EXPECT_EQ(wf.magnification, 1);
    EXPECT_EQ(wf.fft_size, 2048);
    EXPECT_EQ(wf.speed, 1);

    MemorySettings largest;
    // 3 is the largest zoom accepted, giving 1024 << 3 = 8192.
    largest.set_dword("Waterfall", "Magnification", 3);
    waterfall_init(wf, largest);
    EXPECT_EQ(wf.fft_size, 8192);
    EXPECT_EQ(waterfall_menu_marks(wf).zoom_command, 0);  // the menu has no item for it
}

}  // namespace
}  // namespace vantorelle
