// Where things go in the main window: the waterfall across the top third under the command bar,
// one summary line per other open channel, and the current channel's split panes below, which
// always keep at least 80 pixels. Input: client size, bar height, line height, the open slots.
#pragma once

#include <array>
#include <vector>

#include "model/rect.h"

namespace vantorelle {

struct Station;

constexpr int kMinCurrentHeight = 80;  // pixels

struct SummaryPlacement {
    int slot = 0;
    bool visible = false;
    Rect rect;  // meaningful when visible
};

struct MainLayout {
    bool valid = false;  // false without a current channel
    Rect waterfall;
    std::vector<SummaryPlacement> summaries;  // the non-current open channels, in slot order
    int current_slot = -1;
    Rect current;  // the current channel's container
    Rect rx_pane;  // in the container's coordinates
    Rect tx_pane;
};

// W, H: client area; bar_height: the command bar (C); line_height: one summary line.
MainLayout layout_main_window(int width, int height, int bar_height, int line_height,
                              const std::array<bool, 10>& open, int current);
MainLayout layout_main_window(const Station& station, int width, int height, int bar_height, int line_height);

// The receive pane over the transmit pane; the side borders fall just outside the container and
// the common border is one pixel.
void split_channel_panes(int width, int height, Rect& rx_pane, Rect& tx_pane);

// A summary line: where the received text starts and where the next character goes. The text
// fits after the prefix, or is right-aligned so that its beginning runs under the prefix.
struct SummaryText {
    int text_x = 0;
    int summary_x = 0;
};
SummaryText summary_text_position(int width, int prefix_width, int text_width);

// A character appended to a summary line: how far to scroll the part right of the prefix left, and
// where the character is drawn.
struct SummaryChar {
    int scroll_left = 0;
    int draw_x = 0;
    int summary_x = 0;  // after the character
};
SummaryChar summary_char_position(int width, int char_width, int summary_x);

}  // namespace vantorelle
