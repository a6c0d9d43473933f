// A glyph source with fixed characters: each a list of ink columns given as 14-bit masks, bit 0 the
// bottom row. Characters without a glyph are drawn as two solid columns. Records what it was asked.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/glyph_source.h"

namespace vantorelle {

class FixedGlyphSource : public GlyphSource {
  public:
    // The built-in glyphs: '.', ' ', 'A' and 'B', in a cell of `cell` pixels (at least 6).
    explicit FixedGlyphSource(int cell = 8);

    // Replaces a glyph; its advance is the number of columns (columns beyond the cell are dropped).
    void set(char16_t ch, std::vector<uint16_t> columns);
    // The ink columns `ch` is drawn with.
    const std::vector<uint16_t>& columns(char16_t ch) const;

    int cell_width() override { return cell_; }
    int draw(char16_t ch, uint8_t* ink) override;

    std::u16string drawn;  // every character drawn, in order

  private:
    int cell_;
    std::map<char16_t, std::vector<uint16_t>> glyphs_;
    std::vector<uint16_t> unknown_;
};

}  // namespace vantorelle
