// A rectangle in pixels: what the layout and the dialog geometry hand to a host.
#pragma once

namespace vantorelle {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

}  // namespace vantorelle
