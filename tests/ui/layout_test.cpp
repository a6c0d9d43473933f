/*
 * Checks the arithmetic that places the parts of the main window, the channel panes, the summary
 * line text and the controls of a resized dialog. Sizes go in as plain numbers and rectangles come
 * out as x, y, width and height, so no real window is needed. The main window is filled from the
 * top down: bar, waterfall, summary lines, then the current channel in all that is left.
 */
#include <gtest/gtest.h>

#include "model/dialog_builder.h"
#include "ui/main_layout.h"

namespace vantorelle {
namespace {

// Slots must be 0 to 9, since the array is indexed without a check. Repeats do no harm, and slots
// not named stay closed.
std::array<bool, 10> slots_open(std::initializer_list<int> slots) {
    std::array<bool, 10> open{};
    for (int s : slots) open[static_cast<std::size_t>(s)] = true;
    return open;
}

// bar is the height kept free at the top, line the height of one summary line. current has to be
// among open, because the test expects open.size() - 1 summaries.
struct LayoutCase {
    const char* name;
    int width, height, bar, line;
    std::vector<int> open;
    int current;
    std::vector<int> visible;  // slots whose summary line is shown
    Rect current_rect;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class MainWindowLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(MainWindowLayout, PlacesSummaryLinesAndKeepsEightyPixelsForTheCurrentChannel) {
    const LayoutCase& k = GetParam();
    std::array<bool, 10> open{};
    for (int s : k.open) open[static_cast<std::size_t>(s)] = true;
    const MainLayout layout = layout_main_window(k.width, k.height, k.bar, k.line, open, k.current);
    ASSERT_TRUE(layout.valid);
    EXPECT_EQ(layout.waterfall, (Rect{0, k.bar, k.width, (k.height - k.bar) / 3}));
    std::vector<int> visible;
    int y = k.bar + (k.height - k.bar) / 3;
    // y follows the lines down from the lower edge of the waterfall. A hidden line stays in the
    // list but takes no height, so the visible ones are packed without gaps.
    for (const SummaryPlacement& p : layout.summaries) {
        EXPECT_NE(p.slot, k.current);
        if (!p.visible) continue;
        visible.push_back(p.slot);
        EXPECT_EQ(p.rect, (Rect{0, y, k.width, k.line}));
        y += k.line;
    }
    EXPECT_EQ(visible, k.visible);
    EXPECT_EQ(layout.summaries.size(), k.open.size() - 1);
    EXPECT_EQ(layout.current, k.current_rect);
    EXPECT_GE(layout.current.height, kMinCurrentHeight);
}

// A line is shown only if 80 pixels remain below it. In the exact case lines start at 20 + 180 / 3
// = 80 and the second ends at 120, just equal to 200 - 80. In the last case 67 + 13 = 80 is
// already past 150 - 80 = 70.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowLayout,
    ::testing::Values(
        // (320 - 26) / 3 = 98, so lines start at 124.
        LayoutCase{"OneChannel", 240, 320, 26, 13, {0}, 0, {}, {0, 124, 240, 196}},
        LayoutCase{"ThreeChannels", 240, 320, 26, 13, {0, 1, 2}, 1, {0, 2}, {0, 150, 240, 170}},
        // 200 high: lines from 84; 84 + 13 = 97 and 97 + 13 = 110 fit under 120, 123 does not.
        LayoutCase{
            "ShortWindowHidesHigherSlots", 240, 200, 26, 13, {0, 1, 2, 3, 4}, 0, {1, 2}, {0, 110, 240, 90}},
        LayoutCase{"LineExactlyAtTheLimit", 100, 200, 20, 20, {0, 5, 7}, 7, {0, 5}, {0, 120, 100, 80}},
        LayoutCase{"NoRoomForAnyLine", 240, 150, 26, 13, {0, 1}, 1, {}, {0, 67, 240, 83}}),
    [](const auto& info) { return std::string(info.param.name); });

// Slot -1 means no current channel and slot 4 is not open; both must be reported as invalid.
TEST(MainWindowLayoutEdges, NothingIsPlacedWithoutACurrentChannel) {
    EXPECT_FALSE(layout_main_window(240, 320, 26, 13, slots_open({0, 1}), -1).valid);
    EXPECT_FALSE(layout_main_window(240, 320, 26, 13, slots_open({0, 1}), 4).valid);
}

TEST(ChannelPanes, SplitOverlapsByOneBorderAndHangsOverTheSides) {
    Rect rx, tx;
    // 171 / 2 = 85 is the shared row: the upper pane ends at 86, the lower one starts at 85.
    // Starting at -1 with width 240 + 2 pushes the side borders out of view, and 85 + 87 = 172
    // does the same at the bottom.
    split_channel_panes(240, 171, rx, tx);
    EXPECT_EQ(rx, (Rect{-1, 0, 242, 86}));
    EXPECT_EQ(tx, (Rect{-1, 85, 242, 87}));
}

TEST(SummaryLine, TextAfterThePrefixOrRightAlignedUnderIt) {
    EXPECT_EQ(summary_text_position(240, 12, 100).text_x, 12);
    EXPECT_EQ(summary_text_position(240, 12, 100).summary_x, 112);
    EXPECT_EQ(summary_text_position(240, 12, 228).text_x, 12);  // exactly full: right-aligned at 240 - 228
    EXPECT_EQ(summary_text_position(240, 12, 228).summary_x, 240);
    // 240 - 500 = -260: text that is too long loses its beginning, so that its end stays in view.
    EXPECT_EQ(summary_text_position(240, 12, 500).text_x, -260);

    SummaryChar c = summary_char_position(240, 7, 200);
    EXPECT_EQ(c.scroll_left, 0);
    EXPECT_EQ(c.draw_x, 200);
    EXPECT_EQ(c.summary_x, 207);
    c = summary_char_position(240, 7, 237);  // scrolls one character width left, minus what was free
    EXPECT_EQ(c.scroll_left, 4);
    EXPECT_EQ(c.draw_x, 233);
    EXPECT_EQ(c.summary_x, 240);
    c = summary_char_position(240, 7, 240);
    EXPECT_EQ(c.scroll_left, 7);
    EXPECT_EQ(c.summary_x, 240);
}

// The builder holds dialog units, while placed holds the pixel rectangles of the same controls,
// written out by hand. With the 6 by 13 base used below, x 34 becomes 34 * 6 / 4 = 51 and y 14
// becomes 14 * 13 / 8 = 22, the fraction dropped.
struct DialogFixture {
    DialogFixture() {
        dialog_begin(builder, u"Station Info", 0, 0, 0, 137, 170, u"Tahoma", 9);
        dialog_add_control(builder, DialogClass::Static, u"Call", 0, 0, 2, 2, 30, 10, 100);
        dialog_add_control(builder, DialogClass::Edit, u"", kDlgTabStop, 0, 34, 2, 60, 10, 101);
        dialog_add_control(builder, DialogClass::Edit, u"", kDlgTabStop, 0, 34, 14, 60, 10, 102);
        dialog_add_ok_cancel(builder);
        placed = {{100, {3, 3, 45, 16}},
                  {101, {51, 3, 90, 16}},
                  {102, {51, 22, 90, 16}},
                  {kIdOk, {3, 227, 57, 24}},
                  {kIdCancel, {75, 227, 57, 24}}};
    }
    // An unknown id gives an empty Rect, so the comparison fails and the test can go on.
    Rect at(int id) const {
        for (const PlacedControl& p : placed)
            if (p.id == id) return p.rect;
        return {};
    }
    DialogBuilder builder;
    std::vector<PlacedControl> placed;
};

TEST(DialogFrame, ResizeStretchesTheRunAndPutsOkAndCancelBottomRight) {
    DialogFixture f;
    f.builder.stretch_first = 101;
    f.builder.stretch_count = 2;
    // Changes f.placed itself. At width 234 the fields end at 51 + 181 = 232 and Cancel at 174 +
    // 57 = 231, with OK 6 pixels to its left; both buttons end at 183 + 24 = 207, 3 above the
    // bottom.
    dialog_on_size(f.builder, 234, 210, f.placed);
    EXPECT_EQ(f.at(100), (Rect{3, 3, 45, 16}));
    EXPECT_EQ(f.at(101), (Rect{51, 3, 181, 16}));
    EXPECT_EQ(f.at(102), (Rect{51, 22, 181, 16}));
    EXPECT_EQ(f.at(kIdCancel), (Rect{174, 183, 57, 24}));
    EXPECT_EQ(f.at(kIdOk), (Rect{111, 183, 57, 24}));
}

TEST(DialogFrame, WithoutAStretchRunOnlyTheButtonsMove) {
    DialogFixture f;
    dialog_on_size(f.builder, 234, 210, f.placed);
    EXPECT_EQ(f.at(101), (Rect{51, 3, 90, 16}));
    EXPECT_EQ(f.at(kIdCancel).x, 174);
    // Resizing moves only the placed rectangles; the builder keeps its dialog units.
    const DialogControl* ok = dialog_find(f.builder, kIdOk);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text, u"OK");
    EXPECT_EQ((Rect{ok->x, ok->y, ok->cx, ok->cy}), (Rect{2, 140, 38, 15}));
    EXPECT_EQ(dialog_find(f.builder, kIdCancel)->x, 50);
    EXPECT_EQ(dialog_units_to_pixels(2, 140, 38, 15, 6, 13), (Rect{3, 227, 57, 24}));
}

}  // namespace
}  // namespace vantorelle
