// Port: what a Feld Hell receiver paints. In: the receiving channel's number and one column of
// kGlyphRows values, 0 (paper) to 255 (ink), the bottom pixel first as on the air; 17.5 columns per
// second of signal. The host draws them side by side as a scrolling raster.
#pragma once

#include <cstdint>

#include "platform/glyph_source.h"

namespace vantorelle {

class HellRaster {
  public:
    virtual ~HellRaster() = default;
    virtual void hell_column(int channel, const uint8_t* column) = 0;
};

}  // namespace vantorelle
