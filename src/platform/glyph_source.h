// Port: the characters Feld Hell sends, drawn by the host in a face 14 pixels high.
// In: one UTF-16 code unit. Out: its ink, column by column from the left, each column from the bottom
// pixel up, 0 (paper) to 255 (ink), and its advance width in pixels.
#pragma once

#include <cstdint>

namespace vantorelle {

constexpr int kGlyphRows = 14;

class GlyphSource {
  public:
    virtual ~GlyphSource() = default;
    // The widest advance of the face in pixels: the cell every character is drawn into, >= 1.
    virtual int cell_width() = 0;
    // Draws `ch` at the cell's origin and fills `ink` (kGlyphRows × cell_width() entries, every one
    // written); returns the advance width, 0..cell_width(). Columns beyond the advance are paper.
    virtual int draw(char16_t ch, uint8_t* ink) = 0;
};

}  // namespace vantorelle
