// The Feld Hell face every host sends with: printable ASCII drawn in a 5 × 7 matrix, 12 of the 14 pixels
// of a column high (the bottom and top pixels are paper), with a blank column on either side: 7
// columns, 2.5 characters per second. In: a UTF-16 code unit. Out: its ink columns, bottom pixel first.
#pragma once

#include <cstdint>

#include "platform/glyph_source.h"

namespace vantorelle {

constexpr int kHellFontAdvance = 7;  // pixels: every character, the space included
constexpr int kHellFontRows = 7;     // rows of the matrix

// Row r (0 the top) of `ch`'s matrix, bit 4 the left column; characters the face lacks are an open box.
uint8_t hell_font_row(char16_t ch, int r);

// The face as a glyph source: fixed tables, no state.
class HellFont : public GlyphSource {
  public:
    int cell_width() override { return kHellFontAdvance; }
    int draw(char16_t ch, uint8_t* ink) override;
};

}  // namespace vantorelle
