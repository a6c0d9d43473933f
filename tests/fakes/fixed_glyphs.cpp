/*
 * Keeps characters as column masks in a map and expands them into ink bytes on request. Drawing
 * and the test's own expectations share the columns lookup, so both see the same fallback for an
 * unknown character.
 */
#include "fakes/fixed_glyphs.h"

#include <algorithm>
#include <utility>

namespace vantorelle {

// Six columns are enough for 'A', the widest built-in glyph.
FixedGlyphSource::FixedGlyphSource(int cell) : cell_(std::max(cell, 6)), unknown_{0x3FFF, 0x3FFF} {
    glyphs_[u'.'] = {0x0000, 0x0006, 0x0006, 0x0000};
    glyphs_[u' '] = {0x0000, 0x0000, 0x0000, 0x0000, 0x0000};
    glyphs_[u'A'] = {0x0000, 0x1FF8, 0x0246, 0x0241, 0x0246, 0x1FF8};
    glyphs_[u'B'] = {0x0000, 0x1FFE, 0x1112, 0x1112, 0x0EEC};
}

void FixedGlyphSource::set(char16_t ch, std::vector<uint16_t> columns) {
    glyphs_[ch] = std::move(columns);
}

const std::vector<uint16_t>& FixedGlyphSource::columns(char16_t ch) const {
    const auto it = glyphs_.find(ch);
    return it == glyphs_.end() ? unknown_ : it->second;
}

int FixedGlyphSource::draw(char16_t ch, uint8_t* ink) {
    drawn += ch;
    const std::vector<uint16_t>& cols = columns(ch);
    const int width = std::min(static_cast<int>(cols.size()), cell_);
    // The whole cell is written whatever the glyph's width, so ink must hold cell_ * kGlyphRows
    // bytes.
    for (int x = 0; x < cell_; ++x) {
        const uint16_t mask = x < width ? cols[static_cast<std::size_t>(x)] : 0;
        // Bit 0 comes out first: mask 0x0006 gives 0, 255, 255, then zeros.
        for (int row = 0; row < kGlyphRows; ++row) *ink++ = (mask >> row) & 1 ? 255 : 0;
    }
    return width;
}

}  // namespace vantorelle
