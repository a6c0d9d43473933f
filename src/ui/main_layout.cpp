/*
 * Computes rectangles only and draws nothing. The main layout stacks the bar, the waterfall, the
 * summary lines and the current channel from top to bottom, with y marking the next free row. The
 * two summary helpers work out where text goes within one line.
 */
#include "ui/main_layout.h"

#include "station/station.h"

namespace vantorelle {

MainLayout layout_main_window(int width, int height, int bar_height, int line_height,
                              const std::array<bool, 10>& open, int current) {
    MainLayout layout;
    // The result keeps its default valid = false, and the rectangles mean nothing.
    if (current < 0 || current >= 10 || !open[static_cast<std::size_t>(current)]) return layout;
    layout.valid = true;
    layout.current_slot = current;
    const int wf_height = (height - bar_height) / 3;
    layout.waterfall = {0, bar_height, width, wf_height};

    int y = bar_height + wf_height;
    bool hiding = false;
    for (int slot = 0; slot < 10; ++slot) {
        if (slot == current || !open[static_cast<std::size_t>(slot)]) continue;
        SummaryPlacement placement;
        placement.slot = slot;
        // With height 240, bar 30 and lines of 20, lines start at 100, 120 and 140; a fourth would
        // end at 180, past the limit of 160.
        if (!hiding && y + line_height <= height - kMinCurrentHeight) {
            placement.visible = true;
            placement.rect = {0, y, width, line_height};
            y += line_height;
        } else {
            hiding = true;  // this line and every later one
        }
        layout.summaries.push_back(placement);
    }
    layout.current = {0, y, width, height - y};
    split_channel_panes(layout.current.width, layout.current.height, layout.rx_pane, layout.tx_pane);
    return layout;
}

MainLayout layout_main_window(const Station& station, int width, int height, int bar_height,
                              int line_height) {
    std::array<bool, 10> open{};
    for (int i = 0; i < kChannelSlots && i < 10; ++i)
        open[static_cast<std::size_t>(i)] = station.channels[static_cast<std::size_t>(i)] != nullptr;
    return layout_main_window(width, height, bar_height, line_height, open, station.current_channel);
}

// At height 101 the receive pane covers rows 0 to 50 and the transmit pane starts at row 50,
// sharing the border.
void split_channel_panes(int width, int height, Rect& rx_pane, Rect& tx_pane) {
    rx_pane = {-1, 0, width + 2, height / 2 + 1};
    tx_pane = {-1, height / 2, width + 2, height - height / 2 + 1};
}

SummaryText summary_text_position(int width, int prefix_width, int text_width) {
    if (text_width < width - prefix_width) return {prefix_width, prefix_width + text_width};
    return {width - text_width, width};
}

// Width 300, character 8 and position 296 give a scroll of 4, drawing at 292 and a next position
// of 300.
SummaryChar summary_char_position(int width, int char_width, int summary_x) {
    SummaryChar out;
    const int room = width - char_width - summary_x;
    if (room < 0) {
        out.scroll_left = -room;
        summary_x = width - char_width;
    }
    out.draw_x = summary_x;
    out.summary_x = summary_x + char_width;
    return out;
}

}  // namespace vantorelle
